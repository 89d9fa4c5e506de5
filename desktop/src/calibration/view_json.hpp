#pragma once

// The page's form of the cameras' clocks against the phones'
// (`calibration::CalibrationView`), each key and word spelled through the
// declared contract.

#include "core/clock/view.hpp"
#include "core/json/strict.hpp"

namespace zev::calibration {

// camelCase keys, absent values as null; each photo as {"id","tile",
// "thumbnail","body","model","shotAtMs"}.
json::Out write_json(const PhotoRef& ref, const AddressOf& address_of);
json::Out write_json(const CalibrationView& view, const AddressOf& address_of);

}  // namespace zev::calibration
