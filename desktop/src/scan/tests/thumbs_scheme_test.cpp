/*
 * Checks how an image request becomes a response, with a fake host in place of disk and login. The
 * code under test takes the window's label and the URI, has the host name the login and the work
 * holding the job, and asks it for the bytes. Bytes come back as a 200 with headers; each refusal
 * compares equal to a default-constructed response. The fake's list of requests shows whether a
 * refusal came before or after the host was asked for an image.
 */
#include "desktop/src/scan/thumbs_scheme.hpp"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

namespace zev::scan::thumbs {

using scan_dir::ScanDir;
namespace ZEV_TEST_FILE {

// A key is 32 hexadecimal digits; the same text goes into the URIs and is expected back in the
// host's requests.
const std::string key = "0123456789abcdef0123456789abcdef";

// A host holding images in memory, keyed by the roster path, key and kind it
// was asked for, and recording what it was asked.
class FakeHost : public SchemeHost {
public:
    // Empty stands for nobody signed in.
    std::optional<std::string> login = "ann";
    std::map<std::int64_t, std::uint8_t> slot;  // job -> kind holding the slot
    // The JPEG start and end markers with nothing between them: served as bytes, never decoded
    // here.
    std::optional<std::vector<std::uint8_t>> image = std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xD9};
    bool fail = false;
    // One entry per image request, as "directory roster key kind" with the kind as its number.
    std::vector<std::string> asked;

    std::optional<std::string> whose() override { return login; }
    // Neither root has to exist: the paths are only joined and compared as text.
    std::filesystem::path scans_root() const override { return "/data/Scans"; }
    std::filesystem::path rosters_root() const override { return "/data/Rosters"; }
    std::optional<std::uint8_t> slot_kind_for(JobId job) override {
        auto it = slot.find(job.value);
        // A job without an entry has a free slot, which is different from a slot held by kind 0.
        if (it == slot.end()) return std::nullopt;
        return it->second;
    }
    std::optional<std::vector<std::uint8_t>> on_demand(const ScanDir& dir, const std::filesystem::path& roster,
                                                       std::string_view k, Kind kind) override {
        // Throws before recording, so a failing request leaves no entry in the list.
        if (fail) throw std::runtime_error("the blocking task died");
        asked.push_back(dir.path().string() + " " + roster.string() + " " + std::string(k) + " " +
                        std::to_string(static_cast<int>(kind)));
        return image;
    }
};

TEST(ThumbScheme, ServesTheImageOfTheSignedInLoginsJob) {
    FakeHost host;
    const Response response = answer("main", "zev-thumb://localhost/12/" + key + ".large.jpg?v=1", host);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.headers, (std::vector<std::pair<std::string, std::string>>{
                                    {"Content-Type", "image/jpeg"}, {"Cache-Control", "max-age=31536000, immutable"}}));
    EXPECT_EQ(response.body, *host.image);
    ASSERT_EQ(host.asked.size(), 1u);
    // Job 12 of "ann" gives both paths, ".large.jpg" becomes kind 2, and "?v=1" leaves no trace in
    // the key.
    EXPECT_EQ(host.asked[0], "/data/Scans/ann/12 /data/Rosters/ann/12.roster " + key + " 2");

    // The http form carries the same path.
    EXPECT_EQ(answer("main", "http://zev-thumb.localhost/12/" + key + ".large.jpg", host).status, 200);
}

TEST(ThumbScheme, ContentTypeFollowsTheBytes) {
    struct Case {
        std::vector<std::uint8_t> body;
        std::string_view type;
    };
    const Case cases[] = {
        {{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0}, "image/png"},  // PNG under a ".jpg" name
        {{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A}, "image/jpeg"},          // shorter than the signature
        {{}, "image/jpeg"},
    };
    for (const auto& c : cases) {
        // Reads the first header, so the content type has to stay ahead of the cache header.
        EXPECT_EQ(served(c.body).headers.at(0).second, c.type);
    }
}

TEST(ThumbScheme, EveryRefusalIsAnEmpty404) {
    const Response not_found{};
    const std::string good = "zev-thumb://localhost/12/" + key + ".jpg";

    FakeHost host;
    EXPECT_EQ(answer("practice", good, host), not_found);
    EXPECT_EQ(answer("main", "zev-thumb://localhost/12/" + key + ".png", host), not_found);
    EXPECT_EQ(answer("main", "zev-thumb://localhost//12/" + key + ".jpg", host), not_found);
    EXPECT_EQ(answer("main", "zev-thumb://localhost", host), not_found);
    // Another window, another extension, a doubled slash and a URI without a path were all turned
    // down before an image was asked for.
    EXPECT_TRUE(host.asked.empty());

    FakeHost nobody;
    nobody.login.reset();
    EXPECT_EQ(answer("main", good, nobody), not_found);

    FakeHost unsafe;
    // Joined as a path, this login would lead out of the scans root's login folders:
    // "/data/Scans/../12". No image request may be made with it.
    unsafe.login = "..";
    EXPECT_EQ(answer("main", good, unsafe), not_found);
    EXPECT_TRUE(unsafe.asked.empty());

    FakeHost missing;
    missing.image.reset();
    EXPECT_EQ(answer("main", good, missing), not_found);

    FakeHost dying;
    dying.fail = true;
    ::testing::internal::CaptureStderr();
    // The exception must not leave the call: it turns into the ordinary refusal plus one line on
    // stderr carrying its text. Capturing has to start before the call for that line to be seen.
    EXPECT_EQ(answer("main", good, dying), not_found);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "zev-desktop: thumbnails: the blocking task died\n");
}

TEST(ThumbScheme, BindingOrFolderWorkOnTheJobHidesItsImagesOnly) {
    for (std::uint8_t kind = 0; kind <= 7; ++kind) {
        SCOPED_TRACE(static_cast<int>(kind));
        FakeHost host;
        host.slot[12] = kind;
        // Of the kinds 0 to 7 only 1 and 2 hide the images; with the others in the slot the job is
        // served as usual.
        const bool hidden = kind == 1 || kind == 2;
        EXPECT_EQ(answer("main", "zev-thumb://localhost/12/" + key + ".jpg", host).status, hidden ? 404 : 200);
        // Checked before job 13 is requested, since that request adds an entry of its own. Job 13
        // has no slot entry, so it is served whatever holds job 12.
        EXPECT_EQ(host.asked.empty(), hidden);
        EXPECT_EQ(answer("main", "zev-thumb://localhost/13/" + key + ".jpg", host).status, 200);
    }
}

TEST(ThumbScheme, UriPathDropsSchemeHostQueryAndFragment) {
    EXPECT_EQ(uri_path("zev-thumb://localhost/12/a.jpg?x=1#y"), "/12/a.jpg");
    EXPECT_EQ(uri_path("zev-thumb://localhost"), "");
    // With no "//" there is no host to drop, and the path starts right after the colon.
    EXPECT_EQ(uri_path("zev-thumb:/12/a.jpg"), "/12/a.jpg");
}

}  // namespace
}  // namespace zev::scan::thumbs
