#pragma once
#include "wire/types.hpp"
#include "core/other.hpp"
#include <vector>
