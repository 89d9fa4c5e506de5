#pragma once

// The page's form of the cameras' clocks against the phones'
// (`calibration::CalibrationView`): the declared records made from the view,
// each photo with the addresses of its images.

#include "core/clock/view.hpp"
#include "wire/types.hpp"

namespace zev::calibration {

wire::PhotoRefDto to_wire(const clock::PhotoRef& ref, const clock::AddressOf& address_of);
wire::CalibrationView to_wire(const clock::CalibrationView& view, const clock::AddressOf& address_of);

}  // namespace zev::calibration
