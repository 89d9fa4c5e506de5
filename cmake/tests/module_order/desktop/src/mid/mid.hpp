#pragma once
#include <string>
#include "desktop/src/low/low.hpp"
#include "core/json/strict.hpp"
