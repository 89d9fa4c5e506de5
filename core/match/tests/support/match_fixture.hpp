#pragma once

// Short builders for matcher inputs: resolved taps, one-offset calibrations
// and frames, so a test reads as its timeline.

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/event/tests/support/events.hpp"
#include "core/match/matcher.hpp"

namespace zev::matching::testing {

inline event::Tap resolved_tap(std::string device, std::uint64_t seq, std::int64_t at_ms, event::TapSubject subject) {
    return event::Tap{EventId{DeviceId{device}, seq},
                      DeviceId{device},
                      BootId{"boot"},
                      at_ms,
                      0,
                      std::move(subject),
                      std::nullopt,
                      0};
}

inline event::Tap people_tap(std::string device, std::uint64_t seq, std::int64_t at_ms,
                             std::initializer_list<SubjectRef> refs) {
    return resolved_tap(std::move(device), seq, at_ms, event::TapSubject::People{event::testing::set_of(refs)});
}

inline event::Tap group_tap_at(std::string device, std::uint64_t seq, std::int64_t at_ms, std::int64_t anchor,
                               std::string field) {
    return resolved_tap(std::move(device), seq, at_ms,
                        event::TapSubject::Group{DimensionField::try_from(field).value(), SubjectId{anchor}});
}

inline event::Tap voided_tap(std::string device, std::uint64_t seq, std::int64_t at_ms) {
    return resolved_tap(std::move(device), seq, at_ms, event::TapSubject::Voided{});
}

inline event::Tap contested_tap(std::string device, std::uint64_t seq, std::int64_t at_ms) {
    return resolved_tap(std::move(device), seq, at_ms, event::TapSubject::Undecided{});
}

// One body measured against one phone with one offset in force throughout.
// A calibration segment in force from `from_ms` (camera clock) with `offset_ms`.
inline matching::OffsetSegment segment(std::int64_t from_ms, std::optional<std::int64_t> offset_ms) {
    matching::OffsetSegment s;
    s.from_ms = from_ms;
    s.offset_ms = offset_ms;
    return s;
}

inline matching::BodyCalibration body_on(std::string body, std::string device, std::int64_t offset_ms = 0) {
    return matching::BodyCalibration{BodyKey{std::move(body)}, DeviceId{std::move(device)}, {segment(0, offset_ms)}};
}

inline matching::Frame frame(std::string id, std::string body, std::int64_t shot_at_ms) {
    return matching::Frame{std::move(id), BodyKey{std::move(body)}, shot_at_ms};
}

inline matching::FrameTag code_tag(std::string frame, std::initializer_list<SubjectRef> refs) {
    return matching::FrameTag{std::move(frame), matching::Tagged::subjects(refs)};
}

inline matching::FrameTag unknown_tag(std::string frame) {
    return matching::FrameTag{std::move(frame), matching::Tagged::unknown()};
}

inline event::Finding seq_gap(std::string device, std::uint64_t from, std::uint64_t through, std::int64_t job = 7) {
    return event::Finding::SeqGap{event::SessionKey{JobId{job}, DeviceId{std::move(device)}}, from, through};
}

// The usual single-phone input: phone "P", body "cam" with offset 0, job 7.
inline matching::MatchInput one_phone(std::vector<event::Tap> taps, std::vector<matching::Frame> frames) {
    matching::MatchInput input;
    input.timeline.taps = std::move(taps);
    input.timeline.job = JobId{7};
    input.calibration.bodies = {body_on("cam", "P")};
    input.frames = std::move(frames);
    return input;
}

inline const matching::FrameAssignment& of(const matching::MatchOutcome& outcome, std::string_view id) {
    for (const auto& a : outcome.assignments)
        if (a.frame == id) return a;
    throw std::runtime_error("no assignment for " + std::string(id));
}

inline matching::FrameTarget people(std::initializer_list<SubjectRef> refs) {
    return matching::FrameTarget{matching::FrameTarget::Subjects{refs}};
}

}  // namespace zev::matching::testing
