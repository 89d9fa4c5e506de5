#pragma once
#include "desktop/src/low/low.hpp"
