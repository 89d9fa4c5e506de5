/*
 * Feeds hand-built scan rows to the calibration code and checks what comes out. The first test
 * mixes rows, operator inputs and a screen line, and checks which photos become readings and which
 * bodies stay unheard. The second checks that a photo's JSON and the address lookup made from an
 * index give the same image address.
 */
#include "desktop/src/calibration/calibration.hpp"

#include <gtest/gtest.h>

#include "core/clock/payload.hpp"
#include "desktop/src/images/names.hpp"
#include "desktop/src/scan/last_scan.hpp"

namespace zev::calibration {

namespace last_scan = scan::last_scan;
using scan::calibration_photos;
using scan::CodeState;
using scan::Index;
using scan::OperatorInput;
using scan::PhotoRow;
using scan::ScreenLine;
namespace ZEV_TEST_FILE {

// Noon of day 20'000 since the Unix epoch, in milliseconds. The LL suffix matters: 20'000 *
// 86'400'000 is 1'728'000'000'000, which does not fit a 32-bit int.
constexpr std::int64_t noon = 20'000LL * 86'400'000 + 12 * 3'600'000;

PhotoRow row(std::string id, std::string body, std::int64_t shot, CodeState code = {}) {
    PhotoRow r;
    r.id = std::move(id);
    r.size = 100;
    r.mtime_ms = 5;
    r.meta = photo::PhotoMeta{"model-" + body, body, shot, false, 1, std::nullopt, std::nullopt};
    r.code = std::move(code);
    return r;
}

CodeState decoded(std::int64_t epoch, std::string session) {
    return CodeState{CodeState::Decoded{epoch, std::move(session), photo::qr::Rung::native}};
}

TEST(ScanCalibration, RowsAndRecordLinesCalibrateTheJob) {
    clock::Phones phones;
    const DeviceId phone{"phone-a"};
    const std::string session = clock::payload::session(phone, JobId{7});
    phones.devices.insert(phone);
    phones.sessions[session] = phone;
    phones.heard.insert(session);
    phones.zones[phone] = 0;
    phones.passes.push_back(
        zev::clock::Pass{clock::CalibrationMark{phone, noon, std::nullopt}, clock::day_text(noon), std::nullopt});

    Index rows;
    rows.emplace("a", row("a", "B", noon, decoded(noon + 100, session)));
    rows.emplace("b", row("b", "B", noon + 1000, decoded(noon + 1000, session)));
    rows.emplace("c", row("c", "B", noon + 2000, CodeState{CodeState::None{photo::qr::Rung::third}}));
    rows.emplace("d", row("d", "C", noon, decoded(noon, "0042")));
    // Only the id is set, so there is no metadata to take a shot time from, and the converted
    // photo must have an empty shot.
    PhotoRow unread;
    unread.id = "e";
    rows.emplace("e", unread);

    const auto photos = calibration_photos(rows);
    EXPECT_EQ(photos.at("c").code, clock::CodeSeen::none);
    EXPECT_EQ(photos.at("a").session, session);
    EXPECT_FALSE(photos.at("e").shot.has_value());

    // b has a readable code but is excluded, so it must give no reading. c has no code and still
    // gives one through the typed time: in zone 0, 12:00:02 is noon + 2000, the moment c was shot.
    const std::vector<OperatorInput> inputs = {
        OperatorInput{OperatorInput::Excluded{"b", 1}},
        OperatorInput{OperatorInput::Typed{"c", phone, "12:00:02", 2}},
    };
    const std::vector<ScreenLine> screens = {ScreenLine{ScreenLine::Seen{"0042", "F", std::nullopt, 3}}};
    const auto calibrated = calibrate_rows(rows, inputs, screens, phones);
    ASSERT_TRUE(calibrated.calibration.has_value());
    std::vector<std::string> read;
    for (const auto& r : calibrated.built.input.readings) read.push_back(r.photo);
    EXPECT_EQ(read, (std::vector<std::string>{"a", "c"}));
    EXPECT_TRUE(calibrated.built.typed.contains("c"));
    EXPECT_EQ(calibrated.built.foreign.at("d"), "0042");
    // C comes from row d, whose session belongs to no known phone. F has no photo at all and comes
    // from the screen line alone.
    EXPECT_EQ(calibrated.unheard.bodies(), (std::vector<BodyKey>{BodyKey{"C"}, BodyKey{"F"}}));
}

TEST(ScanCalibration, PhotoReferencesCarryTheJobsImageAddresses) {
    const PhotoRow r = row("folder/a.jpg", "B", -5);
    const std::string key = last_scan::thumb_key_of(r);
    const json::Out expected = {
        {"id", "folder/a.jpg"},
        {"tile", images::address(false, JobId{9}, key, images::Kind::tile)},
        {"thumbnail", images::address(false, JobId{9}, key, images::Kind::thumbnail)},
        {"body", "B"},
        {"model", "model-B"},
        {"shotAtMs", -5},
    };
    EXPECT_EQ(photo_ref_json(JobId{9}, r), expected);

    Index rows;
    rows.emplace(r.id, r);
    // The reference passed in carries no thumb key, so the lookup depends on finding the row by
    // its id.
    const auto addresses = addresses_in(JobId{9}, rows)(clock::PhotoRef{r.id, "B", "model-B", -5});
    EXPECT_EQ(addresses.tile, expected["tile"]);
    EXPECT_TRUE(addresses.tile.starts_with("zev-thumb://localhost/9/"));
}

}  // namespace
}  // namespace zev::calibration
