#pragma once
#include "desktop/src/mid/mid.hpp"
#include "desktop/src/high/high.hpp"
