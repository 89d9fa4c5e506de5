#pragma once

// A scanned job that matches, built in memory for tests and benchmarks: each
// phone has its own camera body, shows its clock screen once at the start of
// the day (the body photographs it, and the scan decoded the screen), then
// taps its subjects 40 s apart; after each tap the body shoots a few photos.
// The camera clocks run on local time (an hour east) two minutes slow, so the
// photos match only once the calibration has placed them. Header only: the
// benchmarks, which do not link the test-support library, include it too.

#include <cstdint>
#include <string>
#include <vector>

#include "core/clock/phones.hpp"
#include "core/event/merge.hpp"
#include "core/event/tests/support/events.hpp"
#include "desktop/src/scan/photo_row.hpp"

namespace zev::testing {

struct MatchedJob {
    scan::Index rows;
    clock::Phones phones;
};

inline scan::PhotoRow matched_row(std::string id, std::string body, std::int64_t shot, std::int64_t n) {
    scan::PhotoRow row;
    row.id = std::move(id);
    row.size = 24'000'000 + static_cast<std::uint64_t>(n);
    row.mtime_ms = 1'714'557'600'000 + n;
    row.meta = photo::PhotoMeta{"Canon EOS R5", std::move(body), shot, false, 1, 8192, 5464};
    row.thumb = scan::ThumbState{scan::ThumbState::Made{scan::TileSource::header}};
    row.code = scan::CodeState{scan::CodeState::NotACandidate{}};
    row.tag = photo::TagState::untagged();
    row.read_by = 2;
    return row;
}

// `phones` phones of job 7, `sittings` taps each, `per_sitting` photos after each tap.
inline MatchedJob matched_job(int phones, int sittings, int per_sitting) {
    using namespace event::testing;
    constexpr std::int64_t day_start = 1'714'550'400'000;  // 2024-05-01T08:00:00Z
    constexpr std::int64_t zone_ms = 3'600'000;
    constexpr std::int64_t camera_slow_ms = 120'000;
    MatchedJob job;
    std::vector<event::LogEvent> events;
    std::int64_t n = 0;
    for (int p = 0; p < phones; ++p) {
        const std::string device = "phone-" + std::to_string(p);
        const std::string body = "body-" + std::to_string(p);
        const std::string session = (p < 10 ? "000" : "00") + std::to_string(p);
        const DeviceId id{device};
        job.phones.devices.insert(id);
        job.phones.zones[id] = 60;
        job.phones.sessions[session] = id;
        job.phones.heard.insert(session);
        job.phones.actors[id] = PersonId{"person-" + std::to_string(p)};

        const std::int64_t shown = day_start + 10'000;
        job.phones.passes.push_back(
            clock::Pass{clock::CalibrationMark{id, shown, std::nullopt}, clock::day_text(shown + zone_ms), 60});
        scan::PhotoRow screen = matched_row(body + "/IMG_00000.JPG", body, shown + zone_ms - camera_slow_ms + 400, n++);
        screen.code = scan::CodeState{scan::CodeState::Decoded{shown, session, photo::qr::Rung::native}};
        job.rows.emplace(screen.id, std::move(screen));

        std::uint64_t seq = 1;
        for (int s = 0; s < sittings; ++s, ++seq) {
            const std::int64_t tapped = day_start + 60'000 + static_cast<std::int64_t>(s) * 40'000;
            const std::int64_t subject = 1 + static_cast<std::int64_t>(s) * phones + p;
            events.push_back(ev(device, seq, tap({issued(subject)}), tapped, "person-" + std::to_string(p)));
            for (int k = 0; k < per_sitting; ++k) {
                const std::int64_t shot = tapped + 8'000 + k * 3'000 + zone_ms - camera_slow_ms;
                const std::string number = std::to_string(100'001 + s * per_sitting + k).substr(1);
                scan::PhotoRow row = matched_row(body + "/IMG_" + number + ".JPG", body, shot, n++);
                job.rows.emplace(row.id, std::move(row));
            }
        }
        events.push_back(ev(device, seq, session_end(seq - 1), day_start + 60'000 + sittings * 40'000,
                            "person-" + std::to_string(p)));
    }
    job.phones.log.value = event::merge(events);
    return job;
}

}  // namespace zev::testing
