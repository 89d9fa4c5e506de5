#pragma once

// A small picture day for the photos view's tests, with its inputs filled in
// and the matching run on demand (`DayJob::view`).

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/match/photos_view.hpp"
#include "core/match/tests/support/match_fixture.hpp"

namespace zev::matching::testing::view_day {

using matching::ViewPhoto;

inline constexpr std::int64_t hour_ms = 3'600'000;

inline ViewPhoto photo(std::string id, std::string body, std::int64_t shot_at_ms,
                       matching::TagStanding standing = matching::TagStanding::Current) {
    ViewPhoto p;
    p.id = id;
    p.tile = "zev-thumb://t/" + id;
    p.thumbnail = "zev-thumb://m/" + id;
    p.large = "zev-thumb://l/" + id;
    p.reading = matching::ViewReading{BodyKey{std::move(body)}, "Model X", shot_at_ms, 1, std::nullopt, std::nullopt};
    p.standing = standing;
    return p;
}

inline matching::IndexedPhoto indexed(const ViewPhoto& p, bool code = false) {
    return matching::IndexedPhoto{p.id, matching::Reading{p.reading->body, p.reading->shot_at_ms}, false, code};
}

// A small picture day on one phone "P" (wall offset +60 minutes), its camera
// "cam" calibrated against it with no offset:
//   seq 1 clock sync at 0 (the recording starts), 2 tap #1 at 10 s, 3 tap #2 at
//   20 s, 4 resume at 25 s, 5 session end at 30 s, 6 group tap (class of #100)
//   at 40 s, 7 tap #3 at 50 s, 8 resume at 55 s; the phone never stops again.
struct DayJob {
    event::MergedLog log;
    clock::Phones phones;
    clock::Calibrated calibrated{std::unexpected(clock::ClockError{}), {}, {}};
    std::vector<ViewPhoto> photos;
    matching::JobSources sources;
    std::optional<matching::Matching> matched;
    matching::ViewInputs in;

    // Row keys of the open list: #1 and the walk-up P/9 have rows.
    static std::optional<std::string> row_key(const SubjectRef& ref) {
        using namespace event::testing;
        if (ref == issued(1)) return "subject:1";
        if (ref == walk_up("P", 9)) return "walk-up:tok9";
        return std::nullopt;
    }

    DayJob() {
        using namespace event::testing;
        std::vector<event::LogEvent> events = {
            ev("P", 1, clock_sync(), 0),          ev("P", 2, tap({issued(1)}), 10'000),
            ev("P", 3, tap({issued(2)}), 20'000), ev("P", 4, resume(3, 0), 25'000),
            ev("P", 5, session_end(4), 30'000),   ev("P", 6, group_tap(100, "group"), 40'000),
            ev("P", 7, tap({issued(3)}), 50'000), ev("P", 8, resume(7, 0), 55'000),
        };
        log = event::merge(events);
        phones.log.value = log;
        phones.zones[DeviceId{"P"}] = 60;
        clock::Pass pass;
        pass.mark = clock::CalibrationMark{DeviceId{"P"}, 2'000, clock::MarkReadings{60, 0, BootId{"boot"}}};
        pass.zone_minutes = 60;
        phones.passes.push_back(pass);

        clock::Calibration calibration;
        calibration.bodies = {body_on("cam", "P")};
        calibration.screen_photos = {"s1"};
        calibrated.calibration = calibration;
        calibrated.built.input.readings = {
            clock::ClockReading{"s1", BodyKey{"cam"}, DeviceId{"P"}, 2'100, 2'000, 1000}};

        photos = {
            photo("a1", "cam", 15'000),                                    // filed by tap #1, clear of both edges
            photo("d1", "cam", 52'000),                                    // filed by tap #3, moved by the operator
            photo("g1", "cam", 45'000),                                    // filed by the group tap
            photo("n1", "cam", 20'500),                                    // near tap #2
            photo("s1", "cam", 2'100),                                     // the phone's clock screen
            photo("t1", "cam", 12'000),                                    // its code names #5, the tap #1
            photo("u1", "stray", 1'000, matching::TagStanding::Checking),  // a body in no partition
        };
        ViewPhoto unread;
        unread.id = "x1";
        photos.push_back(unread);

        sources.job = JobId{7};
        sources.journals.state = matching::JournalsRead{&log};
        sources.calibration = &*calibrated.calibration;
        sources.screen_photos = {"s1"};
        for (const ViewPhoto& p : photos)
            if (p.reading) sources.index.push_back(indexed(p, p.id == "t1"));
        sources.tags = {code_tag("t1", {issued(5)})};

        in.job = JobId{7};
        in.photos = photos;
        in.phones = &phones;
        in.calibrated = &calibrated;
        in.phone_name = [](const DeviceId& d) -> std::optional<std::string> {
            if (d.text == "P") return "Ana";
            return std::nullopt;
        };
        in.row_key = &row_key;
        matching::StandingLine line;
        line.to = issued(9);
        line.from = {issued(3)};
        line.at_ms = 99'000;
        in.standing.emplace("d1", line);
    }

    matching::PhotosView view() {
        auto m = matching::matching(sources);
        if (m) matched.emplace(std::move(*m));
        in.matching = matched ? &*matched : nullptr;
        return matching::photos_view(in);
    }
};

inline const matching::PhotoDto& row_of(const matching::PhotosView& view, std::string_view id) {
    for (const auto& p : view.photos)
        if (p.id == id) return p;
    throw std::runtime_error("no row " + std::string(id));
}

}  // namespace zev::matching::testing::view_day
