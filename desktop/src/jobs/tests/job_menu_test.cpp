/*
 * Checks the three job acts built from an offer: their ids and order stay fixed, while the offer
 * decides which one is enabled, if any.
 */
#include "desktop/src/jobs/job_menu.hpp"

#include <gtest/gtest.h>

namespace zev::jobs {
namespace ZEV_TEST_FILE {

TEST(JobMenu, OnlyTheOfferedActIsEnabledAndTheFinishItemReadsByItsControl) {
    struct Case {
        std::optional<RowOffer> offer;
        std::vector<bool> enabled;
        std::string finish_text;
    };
    // The finish item is worded for discarding unless the control is done, so it has a text even
    // while disabled: with a download offer it reads "Discard from this computer".
    const Case cases[] = {
        {std::nullopt, {false, false, false}, "Discard from this computer"},
        {RowOffer::download(), {true, false, false}, "Discard from this computer"},
        {RowOffer::reopen(), {false, true, false}, "Discard from this computer"},
        {RowOffer::finish(CloseControl::done), {false, false, true}, "Done with this job"},
        {RowOffer::finish(CloseControl::remove_from_device), {false, false, true}, "Discard from this computer"},
    };
    for (const auto& c : cases) {
        const auto acts = job_acts(c.offer);
        ASSERT_EQ(acts.size(), 3u);
        EXPECT_EQ(acts[0].id, "job-download");
        EXPECT_EQ(acts[0].text, "Download");
        EXPECT_EQ(acts[1].id, "job-reopen");
        EXPECT_EQ(acts[1].text, "Re-open");
        EXPECT_EQ(acts[2].id, "job-finish");
        EXPECT_EQ(acts[2].text, c.finish_text);
        EXPECT_EQ((std::vector<bool>{acts[0].enabled, acts[1].enabled, acts[2].enabled}), c.enabled);
    }
    EXPECT_TRUE(is_job_act("job-finish"));
    // The id has to match whole; starting with job-finish is not enough.
    EXPECT_FALSE(is_job_act("job-finished"));
}

}  // namespace
}  // namespace zev::jobs
