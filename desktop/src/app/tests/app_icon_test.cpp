// The app icon chooser: its rows, the setting file as read and written, and a
// choice kept before it is drawn and put back when the drawing fails.
#include "desktop/src/look/app_icon.hpp"

#include <gtest/gtest.h>

#include "desktop/src/look/bodies.hpp"
#include "desktop/src/app/tests/support/back.hpp"
#include "store/fs/tests/support/temp_dir.hpp"
#include "wire/records.hpp"

namespace zev::app {
namespace ZEV_TEST_FILE {

using namespace zev::look;

using fs::testing::slurp;
using fs::testing::spit;

// Covers the file's life on disk: absent, written under the choice's name, removed again, then
// holding text put there by hand.
TEST(AppIcon, TheSettingFileAsReadAndWritten) {
    fs::testing::TempDir dir;
    EXPECT_EQ(stored_app_icon(dir.path()), AppIconChoice::warm_reveal) << "absent: the default";
    // An empty optional means the drawing raised no refusal, so these choices go through to
    // "applied".
    const auto drawn = [](AppIconChoice) -> std::optional<AppIconRefusal> { return std::nullopt; };
    EXPECT_EQ(wire::to_json(to_wire(choose_app_icon(AppIconChoice::plum_anchor, dir.path(), drawn))).dump(),
              R"({"outcome":"applied","detail":"plum-anchor"})");
    EXPECT_EQ(slurp(dir.path() / "AppIcon"), "plum-anchor");
    EXPECT_EQ(choose_app_icon(AppIconChoice::warm_reveal, dir.path(), drawn),
              AppIconChosen{AppIconChoice::warm_reveal});
    // Choosing the default removes the file instead of writing "warm-reveal", so the default has
    // one form on disk: no file.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "AppIcon"));

    struct Case {
        const char* text;
        std::optional<AppIconChoice> read;
    };
    // Whitespace around a name is dropped, but case counts: " plum-anchor " reads and "Inside-Out"
    // does not. An empty file reads as nothing, unlike an absent one, which reads as the default.
    const Case cases[] = {{"inside-out\n", AppIconChoice::inside_out},
                          {" plum-anchor ", AppIconChoice::plum_anchor},
                          {"", std::nullopt},
                          {"Inside-Out", std::nullopt},
                          {"sunset", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        spit(dir.path() / "AppIcon", c.text);
        EXPECT_EQ(stored_app_icon(dir.path()), c.read);
    }
}

TEST(AppIcon, AChoiceThatCannotBeDrawnOrKeptChangesNothing) {
    fs::testing::TempDir dir;
    // Starts from a choice other than the default, so a file put back can be told from one
    // removed.
    spit(dir.path() / "AppIcon", "inside-out");
    // This desktop cannot draw it: the file is put back.
    EXPECT_EQ(wire::to_json(to_wire(choose_app_icon(AppIconChoice::plum_anchor, dir.path(), no_icon_tile))).dump(),
              R"({"outcome":"refused","detail":"could-not-draw"})");
    EXPECT_EQ(slurp(dir.path() / "AppIcon"), "inside-out");
    const auto not_shipped = [](AppIconChoice) -> std::optional<AppIconRefusal> { return AppIconRefusal::not_shipped; };
    // Keeping `warm_reveal` means removing the file, so this refusal has to bring a removed file
    // back, where the one above had to undo an overwritten one.
    EXPECT_EQ(choose_app_icon(AppIconChoice::warm_reveal, dir.path(), not_shipped),
              AppIconChosen{AppIconRefusal::not_shipped});
    EXPECT_EQ(slurp(dir.path() / "AppIcon"), "inside-out");
    // A file naming nothing shipped is put back as the default.
    spit(dir.path() / "AppIcon", "sunset");
    // "sunset" reads as no choice, so there is no earlier name to write back and the file goes.
    choose_app_icon(AppIconChoice::plum_anchor, dir.path(), no_icon_tile);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "AppIcon"));
    // Nothing can be written under a file: not kept, never drawn.
    spit(dir.path() / "file", "x");
    // `draw` would succeed if it were asked, so the refusal below can come only from the keeping,
    // and the flag shows that keeping is tried first.
    bool asked = false;
    const auto draw = [&](AppIconChoice) -> std::optional<AppIconRefusal> {
        asked = true;
        return std::nullopt;
    };
    EXPECT_EQ(choose_app_icon(AppIconChoice::inside_out, dir.path() / "file" / "data", draw),
              AppIconChosen{AppIconRefusal::could_not_keep});
    EXPECT_FALSE(asked);
}

TEST(AppIcon, TheCommands) {
    fs::testing::TempDir dir;
    testing::Back back;
    // Folds a failed call into the bare word `refused`, which is not JSON and so cannot be
    // confused with an answered `"outcome":"refused"`.
    const auto call = [&back](std::string command, std::string_view payload = "{}") {
        const ipc::Answer answer = back.call(std::move(command), payload);
        return answer.ok ? answer.json : std::string("refused");
    };
    EXPECT_EQ(call("app_icons"), R"([{"choice":"warm-reveal","name":"Warm Reveal"},)"
                                 R"({"choice":"inside-out","name":"Inside Out"},)"
                                 R"({"choice":"plum-anchor","name":"Plum Anchor"}])");
    // Until an `IconPlace` is managed there is no file to read, and the command answers the
    // default instead of failing.
    EXPECT_EQ(call("app_icon"), R"("warm-reveal")") << "no data directory";
    back.state->manage(std::make_shared<look::IconPlace>(look::IconPlace{dir.path()}));
    spit(dir.path() / "AppIcon", "sunset");
    EXPECT_EQ(call("app_icon"), "null");
    EXPECT_EQ(call("choose_app_icon", R"({"choice":"inside-out"})"),
              R"({"outcome":"refused","detail":"could-not-draw"})");
    // An unknown choice fails the call itself, while a known one that cannot be drawn is answered
    // with an outcome.
    EXPECT_EQ(call("choose_app_icon", R"({"choice":"sunset"})"), "refused");
    EXPECT_EQ(slurp(dir.path() / "AppIcon"), "") << "put back as the default: removed";
}

}  // namespace
}  // namespace zev::app
