/*
 * Checks hiding and unhiding photos against a job with a folder and a written index. `Indexed`
 * prepares the job, `hide` runs `mark` at a fixed instant of 100, and the tests compare its answer
 * with the text of the hidden record. The steps within a test build on each other, since what is
 * already hidden decides the next answer.
 */
#include "desktop/src/decisions/hidden.hpp"

#include <gtest/gtest.h>

#include "desktop/src/scan/folders.hpp"
#include "desktop/src/scan/tests/support/folder_machine.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::decisions {

namespace disk = scan::disk;
namespace kind = scan::kind;
using scan::bind;
using scan::Index;
using scan::Kept;
using scan::PhotoRow;
namespace ZEV_TEST_FILE {

using zev::fs::testing::spit;

using scan::folder_fixture::job;
using scan::folder_fixture::login;
using scan::folder_fixture::Machine;

// A job whose index holds "a.jpg", "b.jpg" and an unreadable "c.jpg".
struct Indexed : Machine {
    Indexed() {
        const auto folder = this->folder("photos");
        EXPECT_FALSE(bind({folder}).refusal());
        Index rows;
        // The shutter times run against the ids (20 for "a.jpg", 10 for "b.jpg"), so an order by
        // id cannot pass for shutter order.
        for (const auto& [id, shot] : {std::pair{"a.jpg", 20}, std::pair{"b.jpg", 10}}) {
            PhotoRow row;
            row.id = id;
            row.meta = photo::PhotoMeta{"M", "B", shot, false, 1, std::nullopt, std::nullopt};
            row.read_by = 2;
            rows.emplace(id, row);
        }
        PhotoRow broken;
        broken.id = "c.jpg";
        broken.meta = std::unexpected(photo::Unreadable{photo::Unreadable::Why::NoExif, {}});
        rows.emplace("c.jpg", broken);
        EXPECT_TRUE(disk::compact(dir, rows));
    }
    Hid hide(std::vector<std::string> photos, bool hidden = true) {
        return mark(*scans, login, job, photos, hidden, 100, records);
    }
};

TEST(HiddenPhotos, AllOrNothingAndOneLinePerDistinctPhoto) {
    Indexed j;
    EXPECT_EQ(j.hide({"b.jpg", "b.jpg"}), Hid{std::uint32_t{1}});
    const std::string record = j.file("hidden.jsonl");
    EXPECT_EQ(record, "{\"photo\":\"b.jpg\",\"hidden\":true,\"at_ms\":100}\n");

    // "b.jpg" is already hidden, which refuses the whole press, so "a.jpg" is not hidden either.
    const Hid again = j.hide({"a.jpg", "b.jpg"});
    EXPECT_EQ(write_json(again).dump(),
              R"({"outcome":"refused","detail":{"refusal":"no-such-photo","photo":"b.jpg"}})");
    EXPECT_EQ(j.file("hidden.jsonl"), record) << "nothing written";
    EXPECT_EQ(j.hide({}), Hid{std::uint32_t{0}});
    EXPECT_EQ(j.file("hidden.jsonl"), record);
    // Unhiding a photo that is not hidden is refused just as hiding a hidden one is.
    EXPECT_EQ(std::get<HideRefusal>(j.hide({"a.jpg"}, false).value).word, HideRefusal::Word::no_such_photo);

    EXPECT_EQ(j.hide({"a.jpg", "c.jpg"}), Hid{std::uint32_t{2}});
    const HiddenPhotosDto hidden = hidden_photos(*j.scans, login, job);
    ASSERT_EQ(hidden.photos.size(), 2u);
    EXPECT_EQ(hidden.photos[0].id, "b.jpg") << "shutter order";
    // "c.jpg" has no metadata and so no shutter time to sort by; it is listed apart.
    EXPECT_EQ(hidden.unreadable.size(), 1u);
    EXPECT_EQ(j.hide({"b.jpg"}, false), Hid{std::uint32_t{1}});
    // Counted: frames the record holds on the platform or has tried to send;
    // a frame it only refused to send is not there.
    spit(
        j.dir.file("upload.jsonl"),
        R"({"at_ms":4,"kind":"sending","frame":"a.jpg","album":5,"name":"a.jpg","sha256":"00ff","sent":{"size":10,"crc":1},"original":{"size":10,"crc":1},"replacing":null})"
        "\n"
        R"({"at_ms":10,"kind":"refused","frame":"b.jpg","sha256":"ab","why":"unreadable"})"
        "\n");
    // Each mention counts here, unlike in `hide`: "a.jpg" twice gives 2, and "b.jpg" adds nothing.
    EXPECT_EQ(photos_on_provider(*j.scans, login, job, {"a.jpg", "a.jpg", "b.jpg"}), 2u);
    EXPECT_EQ(photos_on_provider(*j.scans, std::nullopt, job, {"a.jpg"}), 0u);
}

TEST(HiddenPhotos, RefusedWhileTheSlotIsHeldForTheJobOrAnUploadHoldsIt) {
    Indexed j;
    {
        // The block ends the hold on this job's slot; a hide left inside it would be refused.
        auto commit = j.scans->take_or_holder(job, kind::codes);
        EXPECT_EQ(write_json(j.hide({"a.jpg"})).dump(),
                  R"({"outcome":"refused","detail":{"refusal":"slot-held","by":"this-codes"}})");
    }
    {
        // A slot held for another job does not stand in the way.
        auto other = j.scans->take_or_holder(JobId{1}, kind::scan);
        EXPECT_EQ(j.hide({"a.jpg"}), Hid{std::uint32_t{1}});
    }
    j.records.upload.kept = Kept{Kept::Why::under_way, {}};
    EXPECT_EQ(std::get<HideRefusal>(j.hide({"b.jpg"}).value).word, HideRefusal::Word::uploading);
    // The upload is still marked under way, so this also shows that the login is checked first.
    EXPECT_EQ(std::get<HideRefusal>(mark(*j.scans, std::nullopt, job, {}, true, 1, j.records).value).word,
              HideRefusal::Word::no_login);
}

}  // namespace
}  // namespace zev::decisions
