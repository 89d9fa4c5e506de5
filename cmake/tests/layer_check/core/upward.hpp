#pragma once
#include "store/fs/files.hpp"
