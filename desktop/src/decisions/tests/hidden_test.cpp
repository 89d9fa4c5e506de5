#include "desktop/src/decisions/hidden.hpp"

#include <gtest/gtest.h>

#include "desktop/src/scan/folders.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::scan {
namespace ZEV_TEST_FILE {

using zev::store::testing::slurp;
using zev::store::testing::spit;

const std::string login = "ann";
constexpr JobId job{42};

// An upload record whose ended upload left photos to fix.
class LeftWork final : public UploadRecord {
public:
    std::optional<Kept> kept;
    UploadLeft left;
    std::optional<Kept> keeps(const ScanDir&, std::optional<UploadLeft> baseline) const override {
        if (kept) return kept;
        const UploadLeft asked = baseline.value_or(UploadLeft{});
        if (left.to_fix > asked.to_fix || left.failed > asked.failed) return Kept{Kept::Why::left_work, left};
        return std::nullopt;
    }
    bool holds(const ScanDir&) const override { return kept.has_value(); }
    DiskResult<std::vector<std::string>> frame_ids(const ScanDir&) const override {
        return std::vector<std::string>{"a.jpg", "gone.jpg"};
    }
};

struct Records final : JobRecords {
    UnbuiltJobRecords base;
    LeftWork upload;
    const WriteLedger& write_ledger() const override { return base.write_ledger(); }
    const UploadRecord& upload_record() const override { return upload; }
    std::unique_ptr<ScanLedger> ledger(const ScanDir& dir) const override { return base.ledger(dir); }
};

struct Machine {
    store::testing::TempDir tmp;
    std::unique_ptr<Scans> scans = Scans::make(Where::under(tmp / "data"));
    ScanDir dir = *ScanDir::of(scans->where().scans, login, job);
    Records records;

    Machine() { roster(job); }
    void roster(JobId which) const { spit(scans->where().rosters / login / (to_string(which) + ".roster"), "sealed"); }
    std::filesystem::path folder(const std::string& name) const {
        std::filesystem::create_directories(tmp / name);
        return std::filesystem::canonical(tmp / name);
    }
    Bound bind(std::vector<std::filesystem::path> paths, std::int64_t stamp = 5000) {
        return bind_folder(*scans, login, job, paths, std::nullopt, stamp, records);
    }
    std::string file(std::string_view name) const { return slurp(dir.file(name)); }
};

// A job whose index holds "a.jpg", "b.jpg" and an unreadable "c.jpg".
struct Indexed : Machine {
    Indexed() {
        const auto folder = this->folder("photos");
        EXPECT_FALSE(bind({folder}).refusal());
        Index rows;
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

    const Hid again = j.hide({"a.jpg", "b.jpg"});
    EXPECT_EQ(write_json(again).dump(),
              R"({"outcome":"refused","detail":{"refusal":"no-such-photo","photo":"b.jpg"}})");
    EXPECT_EQ(j.file("hidden.jsonl"), record) << "nothing written";
    EXPECT_EQ(j.hide({}), Hid{std::uint32_t{0}});
    EXPECT_EQ(j.file("hidden.jsonl"), record);
    EXPECT_EQ(std::get<HideRefusal>(j.hide({"a.jpg"}, false).value).word, HideRefusal::Word::no_such_photo);

    EXPECT_EQ(j.hide({"a.jpg", "c.jpg"}), Hid{std::uint32_t{2}});
    const HiddenPhotosDto hidden = hidden_photos(*j.scans, login, job);
    ASSERT_EQ(hidden.photos.size(), 2u);
    EXPECT_EQ(hidden.photos[0].id, "b.jpg") << "shutter order";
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
    EXPECT_EQ(photos_on_provider(*j.scans, login, job, {"a.jpg", "a.jpg", "b.jpg"}), 2u);
    EXPECT_EQ(photos_on_provider(*j.scans, std::nullopt, job, {"a.jpg"}), 0u);
}

TEST(HiddenPhotos, RefusedWhileTheSlotIsHeldForTheJobOrAnUploadHoldsIt) {
    Indexed j;
    {
        auto commit = j.scans->take_or_holder(job, kind::codes);
        EXPECT_EQ(write_json(j.hide({"a.jpg"})).dump(),
                  R"({"outcome":"refused","detail":{"refusal":"slot-held","by":"this-codes"}})");
    }
    {
        auto other = j.scans->take_or_holder(JobId{1}, kind::scan);
        EXPECT_EQ(j.hide({"a.jpg"}), Hid{std::uint32_t{1}});
    }
    j.records.upload.kept = Kept{Kept::Why::under_way, {}};
    EXPECT_EQ(std::get<HideRefusal>(j.hide({"b.jpg"}).value).word, HideRefusal::Word::uploading);
    EXPECT_EQ(std::get<HideRefusal>(mark(*j.scans, std::nullopt, job, {}, true, 1, j.records).value).word,
              HideRefusal::Word::no_login);
}

}  // namespace
}  // namespace zev::scan
