#pragma once
#include "wire/records.hpp"
