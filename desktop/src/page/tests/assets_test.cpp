/*
 * Runs the asset table end to end on a small page compressed when the test starts, so no built
 * page is needed. `Fixture` joins that table and two made-up hashes to the real policy from
 * `inner`, which means an edit to the configured policy shows up here as well.
 */
#include "desktop/src/page/assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include "desktop/src/page/context.hpp"

namespace zev::page {
namespace ZEV_TEST_FILE {

// The buffer starts at the encoder's upper bound; `size` enters as that capacity and returns as
// the real length, to which the vector is cut.
std::vector<std::uint8_t> brotli(std::string_view text) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                      reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
    out.resize(size);
    return out;
}

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// A small page: the document, a script, and one entry whose recorded size
// does not match its bytes.
struct Fixture {
    // Members are initialised in the order declared, so the compressed bytes must come before
    // `table`, and `table` and `hashes` before `assets`.
    std::vector<std::uint8_t> html = brotli("<!doctype html><div id=\"root\"></div>");
    std::vector<std::uint8_t> js = brotli("console.log(1)");
    // Three bytes recorded as 4 in the table: it decompresses without error and fails only the
    // size comparison.
    std::vector<std::uint8_t> torn = brotli("abc");
    std::vector<StoredAsset> table{{"/index.html", html, 36},
                                   {"/assets/index-AbCd1234.js", js, 14},
                                   {"/docs/index.html", html, 36},
                                   {"/torn.css", torn, 4}};
    std::vector<std::string_view> hashes{"'sha256-one'", "'sha256-two'"};
    Assets assets{PageTable{table, hashes}, inner().policy};
};

TEST(PageAssets, FilesDecompressToTheirRecordedSizeOrNotAtAll) {
    Fixture f;
    EXPECT_EQ(text_of(*f.assets.file("/assets/index-AbCd1234.js")), "console.log(1)");
    // An unknown key and a wrong size give the same answer, so callers can't tell them apart.
    EXPECT_EQ(f.assets.file("/assets/other.js"), std::nullopt);
    EXPECT_EQ(f.assets.file("/torn.css"), std::nullopt);
}

TEST(PageAssets, RequestsFallBackToTheFolderIndexThenTheDocument) {
    struct Case {
        std::string_view path;
        std::string_view key;
        std::string_view type;
    };
    // Covers each step of the fallback: an exact key, a folder with and without its slash, the
    // root, an unknown path and an empty one.
    const Case cases[] = {
        {"/index.html", "/index.html", "text/html"},
        {"/assets/index-AbCd1234.js", "/assets/index-AbCd1234.js", "text/javascript"},
        {"/docs", "/docs/index.html", "text/html"},
        {"/docs/", "/docs/index.html", "text/html"},
        {"/", "/index.html", "text/html"},
        {"/no/such/file.png", "/index.html", "text/html"},
        {"", "/index.html", "text/html"},
    };
    Fixture f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto served = f.assets.serve(c.path);
        // Stops the test here on an empty answer, because the lines below dereference it.
        ASSERT_TRUE(served);
        EXPECT_EQ(served->key, c.key);
        EXPECT_EQ(served->media_type, c.type);
        // Only HTML carries a policy; the script must come without one.
        EXPECT_EQ(served->policy.has_value(), c.type == "text/html");
    }
}

TEST(PageAssets, TheServedPolicyAdmitsTheShellsScriptsBesideTheConfiguredOne) {
    const Context context = inner();
    // Pins the exact lengths, so a space lost where the policy's string pieces join is noticed.
    EXPECT_EQ(context.policy.size(), 188u);
    EXPECT_EQ(context.development_policy.size(), 272u);
    Fixture f;
    // The configured policy has no script-src, so one is made from default-src and placed second.
    EXPECT_EQ(f.assets.serve("/index.html")->policy,
              "default-src 'self'; script-src 'self' 'sha256-one' 'sha256-two'; connect-src ipc: http://ipc.localhost; "
              "img-src 'self' data: zev-thumb: http://zev-thumb.localhost; style-src 'self' 'unsafe-inline'; "
              "base-uri 'none'; form-action 'none'");
    const std::string_view hashes[] = {"'sha256-x'"};
    // Here script-src already exists: it gains the hash, and default-src stays 'none'.
    EXPECT_EQ(with_script_hashes("default-src 'none'; script-src 'self'", hashes),
              "default-src 'none'; script-src 'self' 'sha256-x'");
}

}  // namespace
}  // namespace zev::page
