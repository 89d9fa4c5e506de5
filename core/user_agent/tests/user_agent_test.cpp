/*
 * Pins the exact User-Agent text for each kind of sender: a product name, a version after a slash,
 * and a comment in parentheses that ends with the contact. The table also covers values that do
 * not fit, where the expected text leaves the part out and stays well formed.
 */
#include "core/user_agent/user_agent.hpp"

#include <gtest/gtest.h>

namespace zev::user_agent {
namespace ZEV_TEST_FILE {

const std::string contact = "+https://zev.app; support@zev.app";

// Spares the table the nested Sender and Desktop braces.
Sender desktop(std::variant<Sender::MacOs, Sender::Windows, Sender::OtherSystem> system, std::string arch) {
    return Sender{Sender::Desktop{std::move(system), std::move(arch)}};
}

TEST(OsVersionText, PatchOnlyWhenNotZero) {
    EXPECT_EQ((OsVersion{14, 5, 0}).text(), "14.5");
    EXPECT_EQ((OsVersion{14, 5, 1}).text(), "14.5.1");
    // Only the patch is dropped when zero; major and minor are written even then.
    EXPECT_EQ((OsVersion{0, 0, 0}).text(), "0.0");
}

TEST(UserAgentMake, ComposesProductVersionAndComment) {
    struct Case {
        Sender sender;
        std::string version;
        std::string text;
    };
    // "Linux 6.1" as a system and "14 beta" as an Android version contain a space and are left
    // out, as is an empty architecture, each without a stray separator. A version that is empty,
    // holds a space or holds a non-ASCII letter goes together with its slash.
    const Case cases[] = {
        {desktop(Sender::MacOs{{14, 5, 0}}, "aarch64"), "1.4.0",
         "Zev-Desktop/1.4.0 (macOS 14.5; aarch64; " + contact + ")"},
        {desktop(Sender::Windows{{10, 0, 19045}}, "x86_64"), "1.4.0",
         "Zev-Desktop/1.4.0 (Windows 10.0.19045; x86_64; " + contact + ")"},
        {desktop(Sender::OtherSystem{"Linux"}, "x86_64"), "1.0.0-beta.1",
         "Zev-Desktop/1.0.0-beta.1 (Linux; x86_64; " + contact + ")"},
        {desktop(Sender::OtherSystem{"Linux 6.1"}, "x86_64"), "1", "Zev-Desktop/1 (x86_64; " + contact + ")"},
        {desktop(Sender::OtherSystem{"Linux 6.1"}, ""), "1", "Zev-Desktop/1 (" + contact + ")"},
        {Sender{Sender::Android{"14"}}, "2", "Zev-Android/2 (Android 14; " + contact + ")"},
        {Sender{Sender::Android{""}}, "2", "Zev-Android/2 (Android; " + contact + ")"},
        {Sender{Sender::Android{"14 beta"}}, "2", "Zev-Android/2 (Android; " + contact + ")"},
        {Sender{Sender::Ios{{17, 4, 1}}}, "3", "Zev-iOS/3 (iOS 17.4.1; " + contact + ")"},
        {Sender{Sender::Backend{}}, "", "zev-backend (" + contact + ")"},
        {Sender{Sender::Console{}}, "1 0", "zev-console (" + contact + ")"},
        {Sender{Sender::CommandLine{}}, "v\xc3\xa9", "zev-cli (" + contact + ")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(UserAgent::make(c.sender, c.version).text(), c.text);
    }
}

}  // namespace
}  // namespace zev::user_agent
