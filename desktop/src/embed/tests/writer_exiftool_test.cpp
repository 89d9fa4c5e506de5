// Reading written files back with outside decoders: exiftool (a test tool
// that scripts/setup installs, listed in deps/debian.txt; this test needs it
// and fails without it), TurboJPEG and libpng.

#include <gtest/gtest.h>
#include <png.h>
#include <turbojpeg.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "desktop/src/embed/digests.hpp"
#include "desktop/src/embed/writer.hpp"
#include "desktop/tests/support/code_corpus.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"

namespace zev::embed {
namespace ZEV_TEST_FILE {

using testing::Bytes;

constexpr std::string_view value = "CODE=ab12,cd34";

// Gives the command's standard output, or nothing when the pipe cannot be opened or the command
// exits with a non-zero status. Empty output with status zero still counts as success, which the
// version check below relies on because it discards its output.
std::optional<std::string> run(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    if (::pclose(pipe) != 0) return std::nullopt;
    return out;
}

// Decodes the whole picture, not just the header, so damage to the scan data shows as well. The
// buffer takes 3 bytes per pixel for TJPF_RGB, and the pitch of 0 means rows without padding.
bool jpeg_decodes(const Bytes& jpeg) {
    tjhandle handle = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    bool ok = tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &width, &height, &subsampling, &colorspace) == 0;
    if (ok) {
        std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
        ok = tjDecompress2(handle, jpeg.data(), jpeg.size(), pixels.data(), width, 0, height, TJPF_RGB, 0) == 0;
    }
    tjDestroy(handle);
    return ok;
}

// The order matters: the version is set before the read begins, and the format before
// PNG_IMAGE_SIZE, which works from the format and the dimensions the first call filled in.
bool png_decodes(const Bytes& png) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return false;
    image.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    const bool ok = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

// Works in two passes: first all corpus files are written to disk, the changed one in the main
// folder and the original under "before", then exiftool reads both folders in one run each. The
// originals are there so that warnings they already caused are not blamed on the writer.
TEST(WriterReadBack, ExiftoolReadsTheCodeInEveryPlaceAndThePictureDecodes) {
    ASSERT_TRUE(run("exiftool -ver >/dev/null 2>&1"))
        << "this test needs exiftool (deps/debian.txt; scripts/setup installs it)";
    testing::FixtureDir dir;
    const auto corpus = testing::code_corpus();
    for (const auto& file : corpus) {
        auto written = Cut::write(file.png, file.bytes, "CODE=", value);
        ASSERT_TRUE(written) << file.name << ": " << message(written.error());
        EXPECT_TRUE(file.png ? png_decodes(*written) : jpeg_decodes(*written)) << file.name;
        testing::write_file(dir / (file.name + (file.png ? ".png" : ".jpg")), *written);
        std::filesystem::create_directory(dir / "before");
        testing::write_file(dir.path() / "before" / (file.name + (file.png ? ".png" : ".jpg")), file.bytes);
    }
    // exiftool does not descend into subfolders unless told to, so reading the main folder leaves
    // out "before" and the counts match the corpus. A failed run becomes an empty array, which the
    // size checks then report.
    auto exiftool = [](const std::filesystem::path& folder) {
        const auto out = run("exiftool -j -G1 -a -IFD0:Copyright -XMP-dc:Rights -IPTC:CopyrightNotice -Warning '" +
                             folder.string() + "' 2>/dev/null");
        return out ? nlohmann::json::parse(*out) : nlohmann::json::array();
    };
    const auto read = exiftool(dir.path());
    const auto before = exiftool(dir / "before");
    ASSERT_EQ(read.size(), corpus.size());
    ASSERT_EQ(before.size(), corpus.size());
    auto entry_of = [](const nlohmann::json& list, const std::string& name) {
        const auto found = std::ranges::find_if(
            list, [&](const auto& entry) { return entry.value("SourceFile", "").ends_with("/" + name); });
        return found == list.end() ? nlohmann::json::object() : *found;
    };
    for (const auto& file : corpus) {
        SCOPED_TRACE(file.name);
        const std::string name = file.name + (file.png ? ".png" : ".jpg");
        const auto written = entry_of(read, name);
        const auto* found = &written;
        ASSERT_TRUE(found->contains("SourceFile"));
        EXPECT_EQ(found->value("IFD0:Copyright", ""), value);
        if (file.xmp) {
            EXPECT_EQ(found->value("XMP-dc:Rights", ""), value);
        }
        if (file.iptc) {
            EXPECT_EQ(found->value("IPTC:CopyrightNotice", ""), value);
        }
        // No warning that the file did not have before it was written.
        EXPECT_EQ(found->value("ExifTool:Warning", ""), entry_of(before, name).value("ExifTool:Warning", ""))
            << found->dump();
    }
}

}  // namespace
}  // namespace zev::embed
