#pragma once

// The page's form of the cameras' clocks against the phones'
// (`calibration::CalibrationView`): the declared records made from the view,
// each photo with the addresses of its images.

#include "core/clock/view.hpp"
#include "wire/types.hpp"

namespace zev::calibration {

wire::PhotoRefDto to_wire(const PhotoRef& ref, const AddressOf& address_of);
wire::CalibrationView to_wire(const CalibrationView& view, const AddressOf& address_of);

}  // namespace zev::calibration
