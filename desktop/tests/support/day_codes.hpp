// The picture day's access codes on the loopback platform, as the code
// reads find them there.
#pragma once

#include <cstdint>
#include <optional>

#include "core/json/strict.hpp"
#include "desktop/tests/support/picture_day.hpp"
#include "provider/tests/support/fake_platform.hpp"

namespace zev::testing {

// Each subject's password filed under the day's job (numbered from 101), and
// the job's password listing answering every one of them but `unlisted`,
// whose code only a read of its own password finds.
inline void list_day_codes(provider::testing::FakePlatform& platform, const PictureDay& day,
                           std::optional<SubjectId> unlisted = std::nullopt) {
    json::Out listed = json::Out::array();
    platform.edit([&](provider::testing::FakeStudio& studio) {
        std::int64_t id = 100;
        for (const auto& [subject, code] : day.access_codes) {
            studio.passwords.push_back({++id, day.job.value, code, subject.value});
            if (subject == unlisted) continue;
            json::Out row = json::Out::object();
            row["id"] = id;
            row["code"] = code;
            row["subject_id"] = subject.value;
            row["type"] = "photo";
            row["active"] = true;
            listed.push_back(std::move(row));
        }
    });
    provider::testing::Scripted listing;
    listing.prefix = "/v4/passwords?";
    listing.body = json::write_compact(listed);
    listing.method = "GET";
    platform.script(listing);
}

}  // namespace zev::testing
