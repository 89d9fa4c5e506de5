// The updater key as configuring takes it (desktop/updater_key.cmake, run as
// the configure step runs it) against the key the updater reads from the
// same text: every key configuring lets through is the one the updater reads.

#include <botan/base64.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/text/hex.hpp"
#include "desktop/src/update/minisign.hpp"

namespace zev::update {
namespace ZEV_TEST_FILE {

std::string base64_of(std::string_view text) {
    return Botan::base64_encode(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// The key line of a key: "Ed" (or another algorithm), 8 bytes of key id, 32
// bytes of key.
std::string key_line(std::string_view algorithm = "Ed", std::size_t key_bytes = 32) {
    std::string raw(algorithm);
    for (int i = 0; i < 8; ++i) raw += static_cast<char>(0xA0 + i);
    for (std::size_t i = 0; i < key_bytes; ++i) raw += static_cast<char>(i * 7 + 1);
    return base64_of(raw);
}

// The public-key file minisign writes, its key id in the comment.
std::string minisign_file(const std::string& line, std::string_view newline = "\n") {
    return "untrusted comment: minisign public key A7A6A5A4A3A2A1A0" + std::string(newline) + line +
           std::string(newline);
}

// What configuring says of `key`: "id <hex> key <hex>", or nothing when it
// refuses it.
std::optional<std::string> configured(const std::string& key) {
    const std::string command =
        "cmake '-DZEV_UPDATER_PUBKEY=" + key + "' -P '" + ZEV_SOURCE_DIR + "/desktop/updater_key.cmake' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    if (::pclose(pipe) != 0) {
        EXPECT_NE(out.find("ZEV_UPDATER_PUBKEY is refused"), std::string::npos) << out;
        return std::nullopt;
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

TEST(UpdaterKey, ConfiguringTakesOnlyTheMinisignFileAndReadsTheKeyTheUpdaterReads) {
    struct Case {
        const char* what;
        std::string key;
        bool taken;
    };
    const std::vector<Case> cases = {
        {"the file minisign writes", base64_of(minisign_file(key_line())), true},
        {"with CRLF line ends", base64_of(minisign_file(key_line(), "\r\n")), true},
        {"without the last newline", base64_of(minisign_file(key_line()).substr(0, 112)), true},
        {"four characters", "AAAA", false},
        {"152 characters that are no key file", base64_of(std::string(113, 'x')), false},
        {"268 characters", base64_of(std::string(201, '\x7f')), false},
        {"another algorithm", base64_of(minisign_file(key_line("Ex"))), false},
        {"a key one byte short", base64_of(minisign_file(key_line("Ed", 31))), false},
        {"a key one byte long", base64_of(minisign_file(key_line("Ed", 33))), false},
        {"the key line alone", key_line(), false},
        {"the file without its comment", base64_of(key_line() + "\n"), false},
        {"not base64", "not base64!", false},
        {"without its padding", base64_of(minisign_file(key_line())).substr(0, 151), false},
    };
    ASSERT_EQ(cases[0].key.size(), 152u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto said = configured(c.key);
        EXPECT_EQ(said.has_value(), c.taken) << said.value_or("");
        if (!said) continue;
        const auto read = minisign_public_key(c.key);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(*said, "id " + text::hex::encode(read->id) + " key " + text::hex::encode(read->key));
    }
}

}  // namespace ZEV_TEST_FILE
}  // namespace zev::update
