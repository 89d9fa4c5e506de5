/*
 * Checks how an upload body is built, streamed and accounted for. Multipart puts a head and a tail
 * around a file that is either in memory or on disk, and BodyStream hands them on in pieces while
 * updating a shared Progress. The disk tests read a file first, change it and only then stream it,
 * to show that changed bytes are held back. Room limits how much body data may be held at once,
 * with the reservation travelling inside the body.
 */
#include "desktop/src/upload/send/multipart.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "desktop/src/upload/send/sent_bytes.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"

namespace zev::upload::send {
namespace ZEV_TEST_FILE {

provider::PhotoUpload form_of(std::vector<std::pair<std::string, std::string>> fields,
                              std::string file_name = "IMG 1.jpg") {
    return provider::PhotoUpload{"http://127.0.0.1/v4/photos", {},          std::move(fields), "file",
                                 std::move(file_name),         "image/jpeg"};
}

// Everything the stream hands on, read with a buffer of `buffer` bytes; the
// size of each piece; and whether it ended cleanly.
struct Drained {
    // These are kept even when the stream fails, so a test can tell how far it got before
    // breaking.
    std::string bytes;
    std::vector<std::size_t> pieces;
    bool ended = false;
};
// The default buffer of 1 MiB is larger than any slice the stream makes, so the piece sizes show
// the stream's own slicing and not the reader's.
Drained drain(BodyStream& stream, std::size_t buffer = 1 << 20) {
    Drained out;
    std::string into(buffer, '\0');
    for (;;) {
        auto n = stream.read(into);
        // An error returns with ended still false, while a read of zero bytes is the normal end.
        if (!n) return out;
        if (*n == 0) break;
        out.pieces.push_back(*n);
        out.bytes.append(into.data(), *n);
    }
    out.ended = true;
    return out;
}

TEST(MultipartBody, IsByteExactWithFieldsFilePartAndTail) {
    std::vector<std::uint8_t> photo = {0xFF, 0xD8, 0xFF, 'x', 'y'};
    auto body = Multipart::of(form_of({{"type", "individual"}, {"gallery_id", "11"}, {"order", "3"}}), "zev-b",
                              FileBody{photo});
    ASSERT_TRUE(body);
    EXPECT_EQ(body->content_type(), "multipart/form-data; boundary=zev-b");
    const std::string head =
        "--zev-b\r\nContent-Disposition: form-data; name=\"type\"\r\n\r\nindividual\r\n"
        "--zev-b\r\nContent-Disposition: form-data; name=\"gallery_id\"\r\n\r\n11\r\n"
        "--zev-b\r\nContent-Disposition: form-data; name=\"order\"\r\n\r\n3\r\n"
        "--zev-b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"IMG 1.jpg\"\r\n"
        "Content-Type: image/jpeg\r\n\r\n";
    const std::string tail = "\r\n--zev-b--\r\n";
    // The length must be exact before streaming starts, as the body is moved into the stream below
    // and its size can no longer be asked.
    EXPECT_EQ(body->length(), head.size() + photo.size() + tail.size());
    auto progress = std::make_shared<Progress>();
    // Starts at 100 to show that the run's total is added to, while sent counts this body alone.
    progress->run_sent = std::make_shared<std::atomic<std::uint64_t>>(100);
    BodyStream stream(std::move(*body), progress);
    Drained all = drain(stream);
    ASSERT_TRUE(all.ended);
    EXPECT_EQ(all.bytes, head + std::string(photo.begin(), photo.end()) + tail);
    EXPECT_EQ(progress->sent.load(), all.bytes.size());
    EXPECT_EQ(progress->run_sent->load(), 100 + all.bytes.size());
    EXPECT_FALSE(progress->broken.load());
}

// A quote, backslash, line break or NUL in a field name, file name or file field would alter the
// part's header line, so no body is built. A value comes after the blank line that ends the
// headers, so its line break is kept as it is.
TEST(MultipartBody, RefusesNamesThatWouldBreakTheFormButCopiesValues) {
    auto body = Multipart::of(form_of({{"order", "1\n2"}}), "b", FileBody{std::vector<std::uint8_t>{1}});
    ASSERT_TRUE(body);
    EXPECT_NE(body->head().find("\r\n\r\n1\n2\r\n"), std::string::npos);
    // The last string needs its length of 3 given, or it would stop at the NUL and become a plain
    // "a".
    for (std::string bad :
         {std::string("a\nb"), std::string("a\rb"), std::string("a\"b"), std::string("a\\b"), std::string("a\0b", 3)}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(Multipart::of(form_of({{bad, "v"}}), "b", FileBody{std::vector<std::uint8_t>{1}}));
        EXPECT_FALSE(Multipart::of(form_of({}, bad), "b", FileBody{std::vector<std::uint8_t>{1}}));
        provider::PhotoUpload field = form_of({});
        field.file_field = bad;
        EXPECT_FALSE(Multipart::of(field, "b", FileBody{std::vector<std::uint8_t>{1}}));
    }
}

TEST(MultipartBody, BytesInMemoryStreamInSlicesOf256KiB) {
    auto body = Multipart::of(form_of({}), "b", FileBody{std::vector<std::uint8_t>(600'000, 7)});
    ASSERT_TRUE(body);
    // Both sizes are taken before the body is moved away.
    std::size_t head = body->head().size();
    std::size_t tail = body->tail().size();
    BodyStream stream(std::move(*body), std::make_shared<Progress>());
    Drained all = drain(stream);
    ASSERT_TRUE(all.ended);
    // 600,000 bytes are two slices of 262,144, which make 524,288, and a rest of 75,712. The head
    // and the tail come as pieces of their own and are not merged with file bytes.
    EXPECT_EQ(all.pieces, (std::vector<std::size_t>{head, 262144, 262144, 75712, tail}));
}

class OnDiskStream : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep tests that run at the same time out of each
        // other's directory.
        dir =
            std::filesystem::temp_directory_path() / ("zev-multipart-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        file = dir / "IMG.jpg";
        photo.assign(600'000, 0);
        // A pattern that varies from byte to byte makes misplaced data show up, which a file of
        // equal bytes would hide. The next line then sets the JPEG opening bytes.
        for (std::size_t i = 0; i < photo.size(); ++i) photo[i] = static_cast<std::uint8_t>(i * 31);
        photo[0] = 0xFF, photo[1] = 0xD8, photo[2] = 0xFF;
        zev::testing::write_file(file, photo);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // The body as read now, then `change` applied to the file, then drained.
    Drained stream_after(const std::function<void()>& change, std::shared_ptr<Progress> progress) {
        auto reading = read_frame(file, std::nullopt, embed::embed_cut());
        EXPECT_TRUE(reading);
        auto body = Multipart::of(form_of({}), "b", *std::move(*reading).body(file));
        // Tests need the head's size to find where the file's bytes begin in the drained output.
        head = body->head().size();
        change();
        BodyStream stream(std::move(*body), progress);
        Drained out = drain(stream);
        // Copied out because the stream dies with this function.
        failure = stream.failure();
        return out;
    }

    std::filesystem::path dir;
    std::filesystem::path file;
    std::vector<std::uint8_t> photo;
    std::size_t head = 0;
    std::optional<std::string> failure;
};

TEST_F(OnDiskStream, AnUnchangedFileStreamsWhole) {
    auto progress = std::make_shared<Progress>();
    Drained all = stream_after([] {}, progress);
    ASSERT_TRUE(all.ended);
    EXPECT_EQ(all.bytes.substr(head, photo.size()), std::string(photo.begin(), photo.end()));
    EXPECT_FALSE(progress->broken);
}

// A chunk is checked before it is handed on, so the output stops at the last chunk that still
// matched. A change at byte 20 falls in the first chunk, and only the head gets out. The other
// changes lie past byte 524,288, so two whole chunks go out first. Flipping a bit in the last byte
// leaves the size alone, so comparing sizes would not be enough.
TEST_F(OnDiskStream, AFileChangedSinceItWasReadNeverHandsOnItsChangedBytes) {
    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> change;
        std::size_t file_bytes_handed_on;  // before the stream broke
    };
    const Case cases[] = {
        {"a code written into its header", [](auto& b) { std::copy_n("CODE=ab12", 9, b.begin() + 20); }, 0},
        {"grew by one byte", [](auto& b) { b.push_back(1); }, 2 * 262144},
        {"lost bytes", [](auto& b) { b.resize(b.size() - 10); }, 2 * 262144},
        {"a byte changed in its last chunk", [](auto& b) { b.back() ^= 1; }, 2 * 262144},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto progress = std::make_shared<Progress>();
        Drained all = stream_after(
            [&] {
                std::vector<std::uint8_t> changed = photo;
                c.change(changed);
                zev::testing::write_file(file, changed);
            },
            progress);
        EXPECT_FALSE(all.ended);
        EXPECT_TRUE(progress->broken);
        EXPECT_EQ(failure, "the file changed");
        EXPECT_EQ(all.bytes.size(), head + c.file_bytes_handed_on);
        EXPECT_EQ(all.bytes.find("CODE="), std::string::npos);
        // The next case reads the file afresh and must find the original bytes, not this case's
        // change.
        zev::testing::write_file(file, photo);
    }
}

TEST_F(OnDiskStream, AFileGoneBeforeStreamingBreaksTheStream) {
    auto progress = std::make_shared<Progress>();
    Drained all = stream_after([&] { std::filesystem::remove(file); }, progress);
    EXPECT_FALSE(all.ended);
    EXPECT_TRUE(progress->broken);
    ASSERT_TRUE(failure);
    // A missing file must be reported differently from a changed one, so that the two can be told
    // apart.
    EXPECT_NE(*failure, "the file changed");
}

// In memory the three JPEG bytes are enough, and two are not. On disk a file of just those three
// gives no format, because fewer than eight bytes can be read. A missing file also gives none
// instead of an error.
TEST_F(OnDiskStream, FormatIsTakenFromTheFirstBytes) {
    using V = std::vector<std::uint8_t>;
    const V png = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0};
    EXPECT_EQ(format(FileBody{png}), provider::PhotoFormat::png);
    EXPECT_EQ(format(FileBody{V{0xFF, 0xD8, 0xFF}}), provider::PhotoFormat::jpeg);
    EXPECT_EQ(format(FileBody{V{0xFF, 0xD8}}), std::nullopt);
    EXPECT_EQ(format(FileBody{V{'G', 'I', 'F', '8', '9', 'a', 0, 0}}), std::nullopt);
    EXPECT_EQ(format(FileBody{OnDisk{file, {}, {}, {}}}), provider::PhotoFormat::jpeg);
    zev::testing::write_file(file, V{0xFF, 0xD8, 0xFF});
    EXPECT_EQ(format(FileBody{OnDisk{file, {}, {}, {}}}), std::nullopt);  // shorter than eight bytes
    zev::testing::write_file(file, png);
    EXPECT_EQ(format(FileBody{OnDisk{file, {}, {}, {}}}), provider::PhotoFormat::png);
    EXPECT_EQ(format(FileBody{OnDisk{dir / "missing", {}, {}, {}}}), std::nullopt);
}

// One permit stands for 1 KiB, rounded up: 1,025 bytes take 2. Nothing takes less than one permit,
// and nothing takes more than the room has. Without that cap, 600,000,000 bytes would ask for
// 585,938 permits out of 524,288 and could never be served.
TEST(Room, ReservesKiBPermitsWithinTheBudget) {
    Room room(536870912);
    EXPECT_EQ(room.size(), 524288u);
    EXPECT_EQ(room.permits_for(0), 1u);
    EXPECT_EQ(room.permits_for(1), 1u);
    EXPECT_EQ(room.permits_for(1024), 1u);
    EXPECT_EQ(room.permits_for(1025), 2u);
    EXPECT_EQ(room.permits_for(600'000'000), 524288u);
    EXPECT_EQ(Room(0).size(), 1u);
    EXPECT_EQ(Room(1025).size(), 2u);

    auto whole = room.reserve(600'000'000);
    ASSERT_TRUE(whole);
    EXPECT_EQ(room.available(), 0u);
    {
        auto body = Multipart::of(form_of({}), "b", FileBody{std::vector<std::uint8_t>{1}});
        // The reservation now belongs to the body, so the room stays full until the body is
        // destroyed at the end of this block.
        body->holding(std::move(*whole));
        EXPECT_EQ(room.available(), 0u);
    }
    EXPECT_EQ(room.available(), 524288u);  // given back with the body

    // Takes the whole room again, so that the next reserve has nothing left and can return only
    // because of the close.
    auto all = room.reserve(600'000'000);
    std::thread closer([&] { room.close(); });
    EXPECT_FALSE(room.reserve(1));  // waits until closed, then nothing
    closer.join();
}

TEST(Boundary, IsThirtySixCharactersAndNewEachTime) {
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        auto b = boundary();
        ASSERT_TRUE(b);
        // Four characters of prefix and 32 hexadecimal digits; the search below starts at index 4
        // to skip the prefix.
        EXPECT_EQ(b->size(), 36u);
        EXPECT_TRUE(b->starts_with("zev-"));
        EXPECT_EQ(b->find_first_not_of("0123456789abcdef", 4), std::string::npos);
        seen.insert(*b);
    }
    EXPECT_EQ(seen.size(), 20u);
}

}  // namespace
}  // namespace zev::upload::send
