#include "store/peers/phones.hpp"

#include <gtest/gtest.h>

#include "core/event/tests/support/events.hpp"
#include "core/journal/record.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

namespace zev {
namespace {

using store::testing::spit;
using store::testing::TempDir;

std::string line(const journal::Record& record) { return journal::encode(record).value(); }

TEST(PhonesRead, PeersAreReplayedWholeWhileTheLogKeepsToTheVouchedPrefix) {
    TempDir dir;
    const journal::Header header{std::string(journal::journal_format), journal::written_framing_version, JobId{7},
                                 StudioId{3}, DeviceId{"A"}, PersonId{"anna"}};
    const std::string vouched = line(header) + line(testing::ev("A", 1, testing::tap({testing::issued(1)}), 10));
    const std::string beyond = line(CalibrationMark{DeviceId{"A"}, 5000, std::nullopt}) +
                               line(testing::ev("A", 2, testing::tap({testing::issued(2)}), 20));
    spit(dir / "peers/A.jsonl", vouched + beyond);
    spit(dir / "peers/A.state", R"({"device":"A","file":"A.jsonl","generation":1,"batches":[{"index":0,"end":)" +
                                    std::to_string(vouched.size()) + R"(,"sha256":"x"}],"frozen":false})");

    const Phones phones = phones::read(dir.path(), JobId{7});
    EXPECT_EQ(phones.devices, std::set<DeviceId>{DeviceId{"A"}});
    EXPECT_EQ(phones.actors.at(DeviceId{"A"}), PersonId{"anna"});
    ASSERT_EQ(phones.passes.size(), 1u);
    EXPECT_EQ(phones.passes[0].mark.at_ms, 5000);
    const auto* log = std::get_if<event::MergedLog>(&phones.log.value);
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->events.size(), 1u);
}

TEST(PhonesRead, MissingOrUnreadablePeerStoresYieldLess) {
    TempDir empty;
    const Phones none = phones::read(empty.path(), JobId{7});
    EXPECT_EQ(none.log, Journals{Journals::NothingHere{}});
    EXPECT_TRUE(none.devices.empty());

    TempDir broken;
    spit(broken / "peers", "not a folder");
    const Phones unreadable = phones::read(broken.path(), JobId{7});
    EXPECT_EQ(unreadable.log, Journals{Journals::Unreadable{}});
    EXPECT_TRUE(unreadable.devices.empty());
}

}  // namespace
}  // namespace zev
