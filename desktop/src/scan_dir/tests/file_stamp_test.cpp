/*
 * Checks file stamps from end to end: their JSON form, the matching rule, the bytes they feed to a
 * hash, and how they are read from real files. Fixed stamps built by small helpers serve the first
 * three, so those tests need no disk. The read tests compare against stat on tmpfs, procfs and the
 * temporary directory, because the kind of stamp depends on the file system. The last test checks
 * the mount lookup behind that choice.
 */
#include "desktop/src/scan_dir/file_stamp.hpp"

#include <botan/hash.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "desktop/src/scan_dir/mounts.hpp"

namespace zev::scan_dir {
namespace ZEV_TEST_FILE {

FileStamp unix_stamp(std::uint64_t device, std::uint64_t inode, std::int64_t s, std::int64_t ns) {
    return FileStamp{FileStamp::Unix{device, inode, s, ns}};
}

// Every digest byte is the same, so two fills give two digests that differ throughout.
FileStamp content_stamp(std::uint8_t fill) {
    FileStamp::Content c;
    c.sha256.fill(fill);
    return FileStamp{c};
}

// Each field has its own value and the file id counts 0 to 15, so swapped fields or reordered
// bytes would show; the negative change time covers the sign.
FileStamp windows_stamp() {
    FileStamp::Windows w;
    w.volume = 7;
    for (std::size_t i = 0; i < 16; ++i) w.file_id[i] = static_cast<std::uint8_t>(i);
    w.changed = -3;
    w.written = 4;
    w.size = 5;
    return FileStamp{w};
}

std::string text_of(const FileStamp& stamp) { return json::write_compact(file_stamp::write_json(stamp)); }

TEST(FileStampJson, EachKindRoundTripsInFieldOrder) {
    EXPECT_EQ(text_of(unix_stamp(1, 2, 3, 4)), R"({"kind":"unix","device":1,"inode":2,"changed_s":3,"changed_ns":4})");
    // This device is above the signed 64-bit maximum and too long for a double to hold exactly, so
    // it must be written as an unsigned integer.
    EXPECT_EQ(text_of(unix_stamp(0xFFFFFFFFFFFFFFFEull, 2, -1, 0)),
              R"({"kind":"unix","device":18446744073709551614,"inode":2,"changed_s":-1,"changed_ns":0})");
    EXPECT_TRUE(text_of(windows_stamp()).starts_with(R"({"kind":"windows","volume":7,"file_id":[0,1,2,)"));
    EXPECT_TRUE(text_of(content_stamp(9)).starts_with(R"({"kind":"content","sha256":[9,9,)"));
    for (const FileStamp& stamp : {unix_stamp(0xFFFFFFFFFFFFFFFEull, 2, -1, 5), windows_stamp(), content_stamp(200)}) {
        auto strict = json::read_document(text_of(stamp), file_stamp::read_strict);
        ASSERT_TRUE(strict) << strict.error().message();
        EXPECT_EQ(*strict, stamp);
        // The outer result says whether the text parsed, the inner optional whether it held a
        // stamp.
        auto lenient = file_stamp::lenient(text_of(stamp));
        ASSERT_TRUE(lenient);
        EXPECT_EQ(*lenient, stamp);
    }
}

TEST(FileStampJson, StrictRefusesWhatLenientReadsAsNoStamp) {
    struct Case {
        std::string_view text;
        bool strict_ok;
    };
    // The tag may come last and unknown members are ignored. A missing field, a kind in the wrong
    // case, a repeated tag, a fraction, a digest that is not an array, one of the wrong length and
    // a byte of 256 are each refused.
    const Case cases[] = {
        {R"({"device":1,"inode":2,"changed_s":3,"changed_ns":4,"kind":"unix"})", true},
        {R"({"kind":"unix","device":1,"inode":2,"changed_s":3,"changed_ns":4,"size":9,"note":"x"})", true},
        {R"({"kind":"unix","device":1,"inode":2,"changed_s":3})", false},
        {R"({"kind":"Unix","device":1,"inode":2,"changed_s":3,"changed_ns":4})", false},
        {R"({"kind":"unix","kind":"unix","device":1,"inode":2,"changed_s":3,"changed_ns":4})", false},
        {R"({"kind":"unix","device":1.5,"inode":2,"changed_s":3,"changed_ns":4})", false},
        {R"({"kind":"content","sha256":"00"})", false},
        {R"({"kind":"content","sha256":[1,2]})", false},
        {R"({"kind":"content","sha256":[256,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]})", false},
        {"{}", false},
        {"5", false},
        {"\"x\"", false},
        {"true", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(json::read_document(c.text, file_stamp::read_strict).has_value(), c.strict_ok);
        // The lenient reader succeeds on every case here; a refusal by the strict one shows as an
        // empty optional inside.
        auto lenient = file_stamp::lenient(c.text);
        ASSERT_TRUE(lenient);
        EXPECT_EQ(lenient->has_value(), c.strict_ok);
    }
    // JSON null means no stamp to the lenient and optional readers, while text cut off in the
    // middle is an error even to the lenient one.
    EXPECT_FALSE(file_stamp::lenient("null").value().has_value());
    EXPECT_FALSE(file_stamp::lenient(R"({"kind":"unix",)"));
    EXPECT_FALSE(json::read_document("null", file_stamp::read_optional).value().has_value());
}

TEST(FileStampMatch, UnixIgnoresTheDeviceAndNothingElse) {
    const FileStamp stored = unix_stamp(1, 2, 3, 4);
    // Device 99 against 1 still matches; the next three lines change one other field each and must
    // fail.
    EXPECT_TRUE(stored.matches(unix_stamp(99, 2, 3, 4)));
    EXPECT_FALSE(stored.matches(unix_stamp(1, 2, 3, 5)));
    EXPECT_FALSE(stored.matches(unix_stamp(1, 2, 4, 4)));
    EXPECT_FALSE(stored.matches(unix_stamp(1, 3, 3, 4)));
    // No stamp never equals a stored one, and stamps of different kinds differ in either order.
    EXPECT_FALSE(stored.matches(std::nullopt));
    EXPECT_FALSE(stored.matches(content_stamp(1)));
    EXPECT_FALSE(content_stamp(1).matches(stored));
    EXPECT_TRUE(content_stamp(1).matches(content_stamp(1)));
    EXPECT_FALSE(content_stamp(1).matches(content_stamp(2)));
    EXPECT_TRUE(windows_stamp().matches(windows_stamp()));
}

TEST(FileStampHash, FeedsTheKindWordAndEveryField) {
    const std::string unix_bytes = unix_stamp(1, 2, -1, 4).hash_bytes();
    // The word "unix" takes 4 bytes and four 8-byte fields take 32, making 36. Windows is 7 + 8 +
    // 16 + 3 * 8 = 55, and content 7 + 32 = 39.
    EXPECT_EQ(unix_bytes.size(), 36u);
    EXPECT_EQ(unix_bytes.substr(0, 4), "unix");
    // Integers go in with the low byte first. The device starts at 4, the inode at 12 and the
    // seconds at 20, where -1 gives eight FF bytes.
    EXPECT_EQ(unix_bytes.substr(4, 8), std::string("\x01\0\0\0\0\0\0\0", 8));
    EXPECT_EQ(unix_bytes.substr(20, 8), std::string(8, '\xFF'));
    EXPECT_EQ(windows_stamp().hash_bytes().size(), 55u);
    EXPECT_EQ(content_stamp(3).hash_bytes().size(), 39u);
    // The device is hashed though it is not matched.
    EXPECT_NE(unix_stamp(1, 2, 3, 4).hash_bytes(), unix_stamp(9, 2, 3, 4).hash_bytes());

    // hash_into must feed exactly what hash_bytes returns, so both digests agree.
    auto fed = Botan::HashFunction::create_or_throw("SHA-256");
    unix_stamp(1, 2, 3, 4).hash_into(*fed);
    auto direct = Botan::HashFunction::create_or_throw("SHA-256");
    std::string bytes = unix_stamp(1, 2, 3, 4).hash_bytes();
    direct->update(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    EXPECT_EQ(fed->final(), direct->final());
}

TEST(FileStampRead, TmpfsGivesAUnixStampThatTracksTheInodeChange) {
    std::string pattern = "/dev/shm/zev-stamp-XXXXXX";
    // mkdtemp writes the final name over the X's in place, so pattern holds the real path
    // afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) GTEST_SKIP() << "no /dev/shm here";
    std::filesystem::path dir = pattern;
    std::filesystem::path file = dir / "a.jpg";
    std::ofstream(file) << "photo";
    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    auto stamp = FileStamp::read(file, st);
    ASSERT_TRUE(stamp);
    const auto* u = std::get_if<FileStamp::Unix>(&stamp->value);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->inode, st.st_ino);
    EXPECT_EQ(u->changed_ns, st.st_ctim.tv_nsec);

    // A permission change moves the status-change time.
    struct timespec later = {st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
    // File times advance in coarse ticks, so a change right after the write may carry the same
    // time. The mode is flipped until the time differs, otherwise the mismatch below could fail by
    // chance.
    do {
        ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
        ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
    } while (st.st_ctim.tv_sec == later.tv_sec && st.st_ctim.tv_nsec == later.tv_nsec);
    // The inode is unchanged here, so the changed time alone breaks the match.
    EXPECT_FALSE(stamp->matches(FileStamp::read(file, st)));
    std::filesystem::remove_all(dir);
}

TEST(FileStampRead, OtherFileSystemsGiveTheContentDigest) {
    // procfs has no stable identity for its files: the rule reads the content.
    struct stat st{};
    ASSERT_EQ(::stat("/proc/self/cmdline", &st), 0);
    EXPECT_FALSE(has_stable_inodes("/proc/self/cmdline"));
    auto stamp = FileStamp::read("/proc/self/cmdline", st);
    ASSERT_TRUE(stamp);
    EXPECT_TRUE(std::holds_alternative<FileStamp::Content>(stamp->value));
    // metadata_version has no answer for such a file, since its metadata cannot stand for its
    // content.
    EXPECT_FALSE(FileStamp::metadata_version("/proc/self/cmdline", st));
    // The status passed in is a valid one from another file; the read still gives no stamp because
    // this path cannot be opened.
    EXPECT_FALSE(FileStamp::read("/proc/no-such-file", st));
}

TEST(FileStampMounts, StatusAndKindAgreeWithStatAndStatfsAcrossMounts) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zev-mounts-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path dir = pattern;
    std::ofstream(dir / "a.jpg") << "photo";
    // A regular file, a procfs file and a directory, so that neighbouring lookups cross from one
    // mount to another.
    std::vector<std::filesystem::path> paths = {dir / "a.jpg", "/proc/self/cmdline", dir};
    std::string shm = "/dev/shm/zev-mounts-XXXXXX";
    // The tmpfs file joins only where /dev/shm can be written, so the list has three or four
    // entries.
    if (::mkdtemp(shm.data()) != nullptr) {
        std::ofstream(std::filesystem::path(shm) / "b.jpg") << "photo";
        paths.push_back(std::filesystem::path(shm) / "b.jpg");
    }
    // Asked in turn twice, so the second round answers from what each mount
    // was found to be, never from another mount's answer.
    for (int round = 0; round < 2; ++round) {
        for (const auto& path : paths) {
            SCOPED_TRACE(path.string());
            struct stat st{};
            ASSERT_EQ(::stat(path.c_str(), &st), 0);
            const auto status = path_status(path);
            ASSERT_TRUE(status);
            EXPECT_EQ(status->status.st_dev, st.st_dev);
            EXPECT_EQ(status->status.st_ino, st.st_ino);
            EXPECT_EQ(status->status.st_mode, st.st_mode);
            EXPECT_EQ(status->status.st_size, st.st_size);
            EXPECT_EQ(status->status.st_ctim.tv_sec, st.st_ctim.tv_sec);
            EXPECT_EQ(status->status.st_ctim.tv_nsec, st.st_ctim.tv_nsec);
            EXPECT_EQ(status->status.st_mtim.tv_nsec, st.st_mtim.tv_nsec);
            // The answer that uses the mount found with the status must equal the one worked out
            // from the path alone.
            EXPECT_EQ(stable_inodes_at(path, *status), has_stable_inodes(path));
            // A status read without its mount still gets the path's answer.
            EXPECT_EQ(stable_inodes_at(path, PathStatus{status->status, std::nullopt}), has_stable_inodes(path));
        }
    }
    const auto missing = path_status(dir / "no-such.jpg");
    ASSERT_FALSE(missing);
    // A failed lookup carries the errno value as its error.
    EXPECT_EQ(missing.error(), ENOENT);
    std::filesystem::remove_all(dir);
    // Four entries mean the shared memory directory was made and has to be removed too.
    if (paths.size() == 4) std::filesystem::remove_all(shm);
}

}  // namespace
}  // namespace zev::scan_dir
