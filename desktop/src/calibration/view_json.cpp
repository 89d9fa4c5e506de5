/*
 * Copies the calibration view from the clock library's types into the wire types that are written
 * as JSON. The outer to_wire walks days, passes and bodies in the order given, and the helpers
 * convert each body's outcome and photo lists. The view's photo references hold no image
 * addresses, so the caller's address_of is handed down through all the levels and asked once for
 * each reference converted.
 */
#include "desktop/src/calibration/view_json.hpp"

#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "core/support/overload.hpp"
#include "wire/records.hpp"

namespace zev::calibration {

// The addresses are a local copy, so their strings can be moved out; ref belongs to the caller and
// is copied. Designated initialisers must stay in the order the fields are declared, or this will
// not compile.
wire::PhotoRefDto to_wire(const clock::PhotoRef& ref, const clock::AddressOf& address_of) {
    clock::ImageAddresses addresses = address_of(ref);
    return {.id = ref.id,
            .tile = std::move(addresses.tile),
            .thumbnail = std::move(addresses.thumbnail),
            .body = ref.body,
            .model = ref.model,
            .shotAtMs = ref.shot_at_ms};
}

namespace {

std::vector<wire::PhotoRefDto> refs_of(const std::vector<clock::PhotoRef>& refs, const clock::AddressOf& address_of) {
    std::vector<wire::PhotoRefDto> out;
    out.reserve(refs.size());
    for (const clock::PhotoRef& ref : refs) out.push_back(to_wire(ref, address_of));
    return out;
}

// Each kind of outcome has a lambda of its own. std::visit needs one for every alternative, so a
// new kind of outcome fails to compile until it is handled here.
wire::BodyOutcome outcome_of(const clock::BodyOutcome& outcome, const clock::AddressOf& address_of) {
    using U = wire::BodyOutcome;
    using B = clock::BodyOutcome;
    return std::visit(
        Overload{
            [&](const B::Found& arm) {
                // A missing second photo must stay an empty optional, since it is written as null.
                // The explicit std::optional gives both sides of the conditional a common type.
                return U::found(
                    {.detail = {.photos = refs_of(arm.photos, address_of),
                                .offsetMs = arm.offset_ms,
                                .windowMs = arm.window_ms,
                                .typed = arm.typed,
                                .secondUndecoded = arm.second_undecoded
                                                       ? std::optional(to_wire(*arm.second_undecoded, address_of))
                                                       : std::nullopt}});
            },
            [&](const B::Contradicted& arm) {
                return U::contradicted({.detail = {.photos = refs_of(arm.photos, address_of)}});
            },
            [&](const B::NoneDecoded& arm) {
                return U::none_decoded({.detail = {.lookedAt = arm.looked_at,
                                                   .fromMs = arm.from_ms,
                                                   .toMs = arm.to_ms,
                                                   .nearest = refs_of(arm.nearest, address_of)}});
            },
            [](const B::NothingShotNearby&) { return U::nothing_shot_nearby(); },
            [&](const B::ForeignCode& arm) {
                return U::foreign_code({.detail = {.photo = to_wire(arm.photo, address_of), .session = arm.session}});
            },
            [](const B::NoPassOnThisPhone& arm) {
                // The photos value passes through unchanged and is not a list of references to
                // convert, so this lambda needs no address_of.
                return U::no_pass_on_this_phone({.detail = {.photos = arm.photos}});
            },
        },
        outcome.value);
}

}  // namespace

wire::CalibrationView to_wire(const clock::CalibrationView& view, const clock::AddressOf& address_of) {
    wire::CalibrationView out{.days = {}, .refused = std::nullopt, .attention = view.attention};
    out.days.reserve(view.days.size());
    for (const clock::DayRow& day : view.days) {
        // d points into out.days and is only used until the next day is added, so growth of the
        // vector cannot leave it dangling while in use. The same holds for p below.
        wire::CalibrationDay& d = out.days.emplace_back(wire::CalibrationDay{.day = day.day, .passes = {}});
        d.passes.reserve(day.passes.size());
        for (const clock::PassRow& pass : day.passes) {
            wire::CalibrationPass& p = d.passes.emplace_back(wire::CalibrationPass{.device = pass.device.text,
                                                                                   .phone = pass.phone,
                                                                                   .atMs = pass.at_ms,
                                                                                   .zoneKnown = pass.zone_known,
                                                                                   .bodies = {}});
            p.bodies.reserve(pass.bodies.size());
            for (const clock::BodyRow& row : pass.bodies) {
                p.bodies.push_back({.body = row.body,
                                    .model = row.model,
                                    .outcome = outcome_of(row.outcome, address_of),
                                    .designated = refs_of(row.designated, address_of)});
            }
        }
    }
    // When nothing was refused, out.refused keeps the empty value it started with. A refusal is
    // reported beside the days and does not replace them.
    if (view.refused) {
        wire::CalibrationRefusedBody refused{.body = view.refused->body.text, .devices = {}};
        for (const DeviceId& device : view.refused->devices) refused.devices.push_back(device.text);
        out.refused = std::move(refused);
    }
    return out;
}

}  // namespace zev::calibration
