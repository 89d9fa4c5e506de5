#pragma once
#include "desktop/src/nowhere/x.hpp"
