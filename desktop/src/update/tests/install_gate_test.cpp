/*
 * Checks that a hold on SlotGate is all or nothing: it needs both the upload mark, played here by
 * a counter, and the machine's scan slot, and letting go of it gives both back.
 */
#include "desktop/src/update/install_gate.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

namespace zev::update {
namespace ZEV_TEST_FILE {

namespace fs = std::filesystem;

TEST(SlotGate, TakesTheMarkAndTheSlotOrNeither) {
    const fs::path data = fs::temp_directory_path() / ("zev-gate-" + std::to_string(::getpid()));
    fs::remove_all(data);
    auto scans = scan::Scans::make(scan::Where::under(data));
    int marks = 0;
    bool uploading = false;
    // The null pointer still owns its deleter, so dropping the last copy clears the mark. An empty
    // optional, not a null pointer, is what means refused.
    SlotGate gate(*scans, [&]() -> std::optional<std::shared_ptr<void>> {
        if (uploading || marks > 0) return std::nullopt;
        ++marks;
        return std::shared_ptr<void>(nullptr, [&](void*) { --marks; });
    });

    uploading = true;
    EXPECT_FALSE(gate.hold());
    uploading = false;

    {
        auto scan = scans->take_or_holder(JobId{7}, scan::kind::scan);
        ASSERT_TRUE(scan);
        EXPECT_FALSE(gate.hold());
        EXPECT_EQ(marks, 0);  // the mark taken first is cleared again
    }

    auto held = gate.hold();
    ASSERT_TRUE(held);
    EXPECT_EQ(marks, 1);
    auto other = scans->take_or_holder(JobId{7}, scan::kind::scan);
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().kind, scan::kind::install);
    EXPECT_FALSE(gate.hold());  // a second install finds the mark set

    held->reset();
    EXPECT_EQ(marks, 0);
    // Job 7 can scan again, which shows that the reset freed the slot as well as the mark.
    EXPECT_TRUE(scans->take_or_holder(JobId{7}, scan::kind::scan));
    fs::remove_all(data);
}

}  // namespace
}  // namespace zev::update
