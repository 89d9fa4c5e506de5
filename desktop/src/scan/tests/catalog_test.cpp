/*
 * Checks a scan's source catalog from its text up to the choices made from it. The text tests
 * build a Catalog in memory, turn it into JSON with to_text, read it back with from_text and
 * compare both the bytes and the values. The directory tests go through sources.json in a
 * temporary ScanDir, where keep writes the catalog and Catalog::read finds it, and the ledger's
 * snapshot must come to the same verdict on that file. The remaining tests need little or no disk:
 * they cover how roots absorb one another, how a path becomes a source name, and which file stands
 * for a photo.
 */
#include "desktop/src/scan/catalog.hpp"

#include "core/text/sha256.hpp"
#include "desktop/src/ledger/ledger.hpp"

#include "store/fs/tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "desktop/tests/support/photo_fixtures.hpp"

namespace zev::scan {

namespace file_stamp = scan_dir::file_stamp;
using scan_dir::FileStamp;
using scan_dir::ScanDir;
namespace ZEV_TEST_FILE {

using zev::fs::testing::spit;

using testing::FixtureDir;

// The least a ScanFile needs for Catalog::of, which takes the folder as both the one root and the
// first folder of the new catalog.
ScanFile bound_to(std::filesystem::path folder) {
    ScanFile file;
    file.folder = std::move(folder);
    file.first_scan = true;
    return file;
}

TEST(CatalogText, NewCatalogWritesExactlyAndReadsBack) {
    FixtureDir tmp;
    ScanDir dir = ScanDir::at(tmp.path());
    Catalog fresh = Catalog::of(dir, bound_to("/P/Job")).value();
    EXPECT_EQ(catalog::to_text(fresh).value(),
              R"({"version":1,"roots":["/P/Job"],"first_folder":"/P/Job","sources":{},"equivalents":{},"revision":0})");
    ASSERT_TRUE(fresh.keep(dir));
    // Catalog::read gives an optional inside its result, so this equality also fails if keep left
    // no file to find.
    EXPECT_EQ(Catalog::read(dir).value(), fresh);
}

// Byte order puts "B.jpg" (0x42) before "a.jpg" (0x61) although it is inserted second, and the
// digests "ff", "ab" come out as "ab", "ff". A source without a stamp still writes the member, as
// null.
TEST(CatalogText, SourcesInByteOrderWithNullStamps) {
    Catalog c;
    c.roots = {"/P"};
    c.first_folder = "/P";
    c.sources["a.jpg"] = Source{"/P/a.jpg", "a.jpg", "", false, true, std::nullopt};
    c.sources["B.jpg"] = Source{"/P/B.jpg", "B.jpg", "ab", true, false, FileStamp{FileStamp::Unix{1, 2, 3, 4}}};
    c.equivalents["B.jpg"] = {"ff", "ab"};
    std::string text = catalog::to_text(c).value();
    EXPECT_EQ(
        text,
        R"({"version":1,"roots":["/P"],"first_folder":"/P","sources":{"B.jpg":{"path":"/P/B.jpg","photo":"B.jpg","digest":"ab","held":true,"available":false,"stamp":{"kind":"unix","device":1,"inode":2,"changed_s":3,"changed_ns":4}},)"
        R"("a.jpg":{"path":"/P/a.jpg","photo":"a.jpg","digest":"","held":false,"available":true,"stamp":null}},"equivalents":{"B.jpg":["ab","ff"]},"revision":0})");
    EXPECT_EQ(catalog::from_text(text).value(), c);
}

// Compared a piece at a time: a difference anywhere, past the first piece
// or in the length, is one.
TEST(CatalogText, SameTextComparesWithoutMakingTheText) {
    Catalog c;
    c.roots = {"/P"};
    c.first_folder = "/P";
    // A thousand sources with 64-character digests carry the text past 196,608 bytes, which the
    // assertion below insists on, so the middle offset lies far from both ends.
    for (int i = 0; i < 1000; ++i) {
        const std::string name = "Day " + std::to_string(i / 100) + "/IMG_" + std::to_string(i) + ".JPG";
        c.sources[name] = Source{"/P/" + name, name, std::string(64, 'a'), false, true, std::nullopt};
        c.equivalents[name] = {std::string(64, 'a')};
    }
    const std::string text = catalog::to_text(c).value();
    ASSERT_GT(text.size(), 3u * 64 * 1024);
    EXPECT_TRUE(catalog::same_text(c, text).value());
    for (const std::size_t at : {std::size_t{10}, text.size() / 2, text.size() - 2}) {
        std::string changed = text;
        // Swapping to 'y' where the byte is already 'x' makes sure the text really differs at that
        // offset; writing 'x' everywhere could leave it unchanged.
        changed[at] = changed[at] == 'x' ? 'y' : 'x';
        EXPECT_FALSE(catalog::same_text(c, changed).value()) << at;
    }
    // These texts agree with the catalog's on every byte they share, so a comparison that stopped
    // at the end of the shorter one would wrongly accept them.
    EXPECT_FALSE(catalog::same_text(c, text.substr(0, text.size() - 1)).value());
    EXPECT_FALSE(catalog::same_text(c, text + " ").value());
    EXPECT_FALSE(catalog::same_text(c, "").value());
}

// The text is the compact writer's for the same document, whatever the
// names hold: quotes, backslashes, every control character, DEL and
// characters beyond ASCII; every stamp kind; and the writer's own refusal of
// text that is not UTF-8.
TEST(CatalogText, WrittenAsTheCompactWriterWritesTheDocument) {
    // Builds the expected text through the general JSON value instead of the catalog's own writer.
    // Members are added in the order to_text writes them, because the two results are compared
    // byte for byte.
    auto document = [](const Catalog& c) {
        json::Out out = json::Out::object();
        out["version"] = c.version;
        json::Out roots = json::Out::array();
        for (const auto& root : c.roots) roots.push_back(root.string());
        out["roots"] = std::move(roots);
        out["first_folder"] = c.first_folder.string();
        json::Out sources = json::Out::object();
        for (const auto& [name, s] : c.sources) {
            json::Out source = json::Out::object();
            source["path"] = s.path.string();
            source["photo"] = s.photo;
            source["digest"] = s.digest;
            source["held"] = s.held;
            source["available"] = s.available;
            source["stamp"] = s.stamp ? file_stamp::write_json(*s.stamp) : json::Out(nullptr);
            sources[name] = std::move(source);
        }
        out["sources"] = std::move(sources);
        json::Out equivalents = json::Out::object();
        for (const auto& [photo, digests] : c.equivalents) {
            json::Out list = json::Out::array();
            for (const auto& d : digests) list.push_back(d);
            equivalents[photo] = std::move(list);
        }
        out["equivalents"] = std::move(equivalents);
        out["revision"] = c.revision;
        return json::write_compact(out);
    };
    // Bytes 0x01 to 0x1F, 31 of them, go into both a key and a path below, so escaping is checked
    // in both positions.
    std::string every_control;
    for (int b = 1; b < 0x20; ++b) every_control.push_back(static_cast<char>(b));
    Catalog c;
    c.version = 1;
    // The largest unsigned 64-bit value: a trip through a signed integer or a double would not
    // bring it back intact.
    c.revision = 18446744073709551615ull;
    c.roots = {"/P \"q\"", "/Q\\back"};
    c.first_folder = "/P \"q\"";
    c.sources["plain.jpg"] = Source{"/P \"q\"/plain.jpg", "plain.jpg", "ab", false, true, std::nullopt};
    // The stamp's negative seconds, a time before the epoch, must keep their sign through writing
    // and reading.
    c.sources["ctl" + every_control + "\x7f.jpg"] =
        Source{"/P \"q\"/ctl" + every_control + "\x7f.jpg", "p\"h\\o", "", true, false,
               FileStamp{FileStamp::Unix{1, 2, -3, 4}}};
    // Two-, three- and four-byte UTF-8 sequences appear across the key, path and photo, and are
    // expected in whatever form the compact writer gives them.
    c.sources["\xc3\xa9t\xc3\xa9/\xe2\x82\xac.jpg"] =
        Source{"/Q\\back/\xc3\xa9t\xc3\xa9/\xe2\x82\xac.jpg",        "\xf0\x9f\x93\xb7", "cd", false, false,
               FileStamp{FileStamp::Windows{7, {1, 2, 3}, -5, 6, 8}}};
    c.sources["@x"] = Source{"/elsewhere/x.jpg", "@x", "ef", false, true, FileStamp{FileStamp::Content{{9, 255}}}};
    c.equivalents["plain.jpg"] = {"ab", "cd"};
    // A photo with an empty digest set keeps its key, written with an empty list; dropping it
    // would break the round trip below.
    c.equivalents["p\"h\\o"] = {};
    c.equivalents["\t"] = {"\n"};
    EXPECT_EQ(catalog::to_text(c).value(), document(c));
    EXPECT_EQ(catalog::from_text(catalog::to_text(c).value()).value(), c);

    // A default Catalog has nothing in its roots, sources or equivalents, so this covers the empty
    // containers, where a misplaced comma or bracket would show.
    Catalog empty;
    EXPECT_EQ(catalog::to_text(empty).value(), document(empty));

    Catalog broken = c;
    broken.sources["plain.jpg"].photo = "bad\xff";
    // The expected message is taken from the library at run time. It names the byte's index within
    // the string, so the string dumped here must be the very one put in the photo field.
    std::string refusal;
    try {
        (void)json::write_compact(json::Out(std::string("bad\xff")));
    } catch (const nlohmann::json::exception& e) {
        refusal = e.what();
    }
    // If the library had not thrown, refusal would still be empty and the comparison after it
    // would prove nothing.
    ASSERT_FALSE(refusal.empty());
    EXPECT_EQ(catalog::to_text(broken).error().message(), refusal);
    // The photo is mended first, so that the bad root is the one thing left to refuse. A path is
    // refused with a message of its own, not the JSON library's.
    broken.sources["plain.jpg"].photo = "plain.jpg";
    broken.roots.push_back("/bad\xff");
    EXPECT_EQ(catalog::to_text(broken).error().message(), "path contains invalid UTF-8 characters");
}

TEST(CatalogText, ReadingRules) {
    const std::string source = R"({"path":"/P/a","photo":"a","digest":"","held":false,"available":true})";
    // Wraps a sources object in an otherwise valid catalog. The tail holds everything after the
    // sources, so a case can drop, repeat or add a top-level member by passing its own.
    auto doc = [&](std::string_view sources, std::string_view tail = R"("equivalents":{},"revision":3)") {
        return R"({"version":1,"roots":["/P"],"first_folder":"/P","sources":)" + std::string(sources) + "," +
               std::string(tail) + "}";
    };
    struct Case {
        std::string name;
        std::string text;
        std::string refusal;
    };
    // Fixed members are strict: one that is missing or repeated is refused by name, at the top
    // level and inside a source. A missing stamp and an unknown key are accepted, and so is a bare
    // array giving the six members by position. An empty refusal marks text that must be read.
    const Case cases[] = {
        {"stamp missing reads as none", doc("{\"a\":" + source + "}"), ""},
        {"available missing", doc(R"({"a":{"path":"/P/a","photo":"a","digest":"","held":false}})"),
         "missing field `available`"},
        {"no equivalents", doc("{}", R"("revision":3)"), "missing field `equivalents`"},
        {"repeated fixed member", doc("{}", R"("equivalents":{},"revision":3,"revision":4)"),
         "duplicate field `revision`"},
        {"repeated source member",
         doc(R"({"a":{"path":"/P/a","path":"/P/b","photo":"a","digest":"","held":false,"available":true}})"),
         "duplicate field `path`"},
        {"stamp without its fields",
         doc(R"({"a":{"path":"/P/a","photo":"a","digest":"","held":false,"available":true,"stamp":{"kind":"unix"}}})"),
         "missing field `device`"},
        {"unknown keys", doc("{}", R"("equivalents":{},"revision":3,"note":1)"), ""},
        {"array form", R"([1,["/P"],"/P",{},{},0])", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = catalog::from_text(c.text);
        if (c.refusal.empty()) {
            // The streamed message is evaluated when the expectation fails, so error() is not
            // called on a successful read.
            EXPECT_TRUE(read) << read.error().message();
        } else {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error().message(), c.refusal);
        }
    }
    // Repeated keys in the two maps are not refused as repeated fixed members are: the later entry
    // replaces the earlier one whole. For "z", ["1"] followed by ["2","2"] leaves {"2"}, with
    // nothing merged from the first list.
    auto later =
        catalog::from_text(
            doc(R"({"a":)" + source + R"(,"a":{"path":"/P/z","photo":"z","digest":"","held":false,"available":true}})",
                R"("equivalents":{"z":["1"],"z":["2","2"]},"revision":3)"))
            .value();
    EXPECT_EQ(later.sources.at("a").photo, "z");
    EXPECT_EQ(later.equivalents.at("z"), std::set<std::string>{"2"});

    FixtureDir tmp;
    ScanDir dir = ScanDir::at(tmp.path());
    // Well-formed JSON with another version number is still refused by Catalog::read, with its own
    // message.
    spit(dir.file("sources.json"),
         R"({"version":2,"roots":[],"first_folder":"/P","sources":{},"equivalents":{},"revision":0})");
    EXPECT_EQ(Catalog::read(dir).error().message(), "unrecognized source catalog");
    spit(dir.file("sources.json"), R"({"version":1,"roots":[)");
    // Text cut short has its own error kind, apart from other malformed text.
    EXPECT_EQ(Catalog::read(dir).error().kind(), DiskError::Kind::unexpected_end);
    std::filesystem::remove(dir.file("sources.json"));
    // No file is not an error: the read succeeds and holds no catalog.
    EXPECT_FALSE(Catalog::read(dir).value());
}

// A folder equal to a root or beneath one adds nothing and leaves the revision alone. "/a/bc"
// merely shares characters with "/a/b", so it becomes a root of its own.
TEST(CatalogRoots, AddComparesComponents) {
    Catalog c;
    c.roots = {"/a/b"};
    EXPECT_FALSE(c.add("/a/b/"));
    EXPECT_FALSE(c.add("/a/b/c"));
    EXPECT_EQ(c.revision, 0u);
    EXPECT_TRUE(c.add("/a/bc"));
    EXPECT_EQ(c.roots, (std::vector<std::filesystem::path>{"/a/b", "/a/bc"}));
    // Pushed straight into the list, so the revision does not move. Adding "/a" then removes
    // "/a/b" and "/a/bc", which lie under it, keeps "/x" and goes last; two successful adds make
    // the revision 2.
    c.roots.push_back("/x");
    EXPECT_TRUE(c.add("/a"));
    EXPECT_EQ(c.roots, (std::vector<std::filesystem::path>{"/x", "/a"}));
    EXPECT_EQ(c.revision, 2u);
    EXPECT_TRUE(lies_under("/x//y/", "/x/y"));
    EXPECT_FALSE(lies_under("/x/yz", "/x/y"));
}

TEST(CatalogNames, InsideAndOutsideTheFirstFolder) {
    EXPECT_EQ(source_name("/P/Job/Day 1/IMG_0001.JPG", "/P/Job"), "Day 1/IMG_0001.JPG");
    // A file outside the first folder is named by the hash of its full path, which keeps apart
    // files whose folder and file names match. The leading "@" marks it off from relative names.
    EXPECT_EQ(source_name("/Q/Day 1/IMG_0001.JPG", "/P/Job"),
              "@" + text::sha256::hex_of("/Q/Day 1/IMG_0001.JPG") + "/Day 1/IMG_0001.JPG");
    // A byte that is not UTF-8 becomes U+FFFD, so the name can go into the JSON text, which
    // refuses invalid UTF-8.
    EXPECT_EQ(source_name(std::string("/P/Job/x\xFF.jpg"), "/P/Job"), "x\xEF\xBF\xBD.jpg");
    EXPECT_EQ(source_name("/P/Job/a\\b.jpg", "/P/Job"), "a\\b.jpg");
    EXPECT_EQ(source_name("/P/Job/a/b.jpg", "/P/Job"), "a/b.jpg");
}

TEST(CatalogKeep, BringsScanFileToVersionTwoFirst) {
    FixtureDir tmp;
    ScanDir dir = ScanDir::at(tmp / "job");
    Catalog c = Catalog::of(dir, bound_to("/P")).value();
    ASSERT_TRUE(c.keep(dir));
    // keep does not create a scan file where there is none; it raises an existing one from version
    // 1 to 2, as the second half shows.
    EXPECT_FALSE(std::filesystem::exists(dir.file("scan.json")));

    ScanFile old = bound_to("/P");
    old.version = 1;
    ASSERT_TRUE(disk::write_scan_file(dir, old));
    ASSERT_TRUE(c.keep(dir));
    EXPECT_EQ(disk::read_scan_file(dir)->version, 2u);
}

// The photo write ledger tells a catalogued scan directory on its own: it
// agrees with the catalog's reader on every kind of file.
TEST(CatalogLedger, TheLedgerSeesTheCatalogAsItsReaderDoes) {
    const std::string kept =
        R"({"version":1,"roots":["/P/Job"],"first_folder":"/P/Job","sources":{},"equivalents":{},"revision":0})";
    // A missing file and an empty one are separate cases, hence the optional text. No case spells
    // out its outcome: whatever Catalog::read makes of the file, the ledger must agree.
    const struct {
        const char* name;
        std::optional<std::string> text;  // none: no file
    } cases[] = {
        {"absent", std::nullopt},
        {"kept", kept},
        {"empty", ""},
        {"torn", kept.substr(0, kept.size() / 2)},
        {"not json", "sources"},
        {"a later version", R"({"version":2,"roots":[],"first_folder":"","sources":{},"equivalents":{},"revision":0})"},
        {"a field missing", R"({"version":1,"roots":[],"first_folder":"","sources":{},"revision":0})"},
        {"a field unknown",
         R"({"version":1,"roots":[],"first_folder":"","sources":{},"equivalents":{},"revision":0,"x":1})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case, so that the "absent" case and the others never see a file
        // left by an earlier one.
        FixtureDir tmp;
        const ScanDir dir = ScanDir::at(tmp.path());
        if (c.text) spit(dir.file("sources.json"), *c.text);
        const auto catalog = Catalog::read(dir);
        const auto snapshot = ledger::Ledger::of(dir).snapshot();
        ASSERT_EQ(snapshot.has_value(), catalog.has_value());
        if (catalog) {
            // Both reads succeeded here, so what is compared is whether a catalog was found.
            EXPECT_EQ(snapshot->catalogued, catalog->has_value());
        } else {
            EXPECT_EQ(snapshot.error().arm(), ledger::FrameRefusal::Arm::Io);
        }
    }
    // A catalog the scan keeps reads as one.
    FixtureDir tmp;
    const ScanDir dir = ScanDir::at(tmp.path());
    ASSERT_TRUE(Catalog::of(dir, bound_to("/P/Job")).value().keep(dir));
    EXPECT_TRUE(ledger::Ledger::of(dir).snapshot().value().catalogued);
}

// For "p", "a/x.jpg" comes first but has no file on disk, so selected moves on to "b/x.jpg". paths
// does not look at the disk and lists both, leaving out the held source and the one under no root.
TEST(CatalogPick, SelectedPrefersAReadyFileAndIgnoresHeldAndDetached) {
    FixtureDir tmp;
    spit(tmp / "root/b/x.jpg", "x");
    Catalog c;
    c.roots = {tmp / "root"};
    c.first_folder = tmp / "root";
    c.sources["a/x.jpg"] = Source{tmp / "root/a/x.jpg", "p", "d", false, true, std::nullopt};  // missing on disk
    c.sources["b/x.jpg"] = Source{tmp / "root/b/x.jpg", "p", "d", false, true, std::nullopt};
    c.sources["c/x.jpg"] = Source{tmp / "root/0/x.jpg", "p", "d", true, true, std::nullopt};   // held
    c.sources["@out"] = Source{tmp / "elsewhere/x.jpg", "p", "d", false, true, std::nullopt};  // detached
    ASSERT_NE(c.selected("p"), nullptr);
    EXPECT_EQ(c.selected("p")->path, tmp / "root/b/x.jpg");
    EXPECT_EQ(c.paths("p"), (std::vector<std::filesystem::path>{tmp / "root/a/x.jpg", tmp / "root/b/x.jpg"}));
    EXPECT_EQ(c.selected("q"), nullptr);
    // Every photo's paths from one walk: the same lists, a photo with only
    // held or detached sources left out.
    c.sources["z/y.jpg"] = Source{tmp / "root/z/y.jpg", "r", "e", false, true, std::nullopt};
    // Being unavailable does not drop a source from the lists. It is inserted after "z/y.jpg" yet
    // listed before it.
    c.sources["0/y.jpg"] = Source{tmp / "root/0/y.jpg", "r", "e", false, false, std::nullopt};  // not available
    c.sources["h/y.jpg"] = Source{tmp / "root/h/y.jpg", "s", "f", true, true, std::nullopt};
    c.sources["@out2"] = Source{tmp / "elsewhere/y.jpg", "s", "f", false, true, std::nullopt};
    using Paths = std::vector<std::filesystem::path>;
    // "s" has no entry here: paths gives an empty list for it, while paths_by_photo must omit the
    // key altogether.
    const std::map<std::string, Paths, std::less<>> every{{"p", c.paths("p")}, {"r", c.paths("r")}};
    EXPECT_EQ(every.at("r"), (Paths{tmp / "root/0/y.jpg", tmp / "root/z/y.jpg"}));
    EXPECT_TRUE(c.paths("s").empty());
    EXPECT_EQ(c.paths_by_photo(), every);
    std::filesystem::remove(tmp / "root/b/x.jpg");
    // With no ready file left, selected falls back to the first source that is neither held nor
    // detached, so a non-null result does not promise that the file exists.
    EXPECT_EQ(c.selected("p")->path, tmp / "root/a/x.jpg");
}

}  // namespace
}  // namespace zev::scan
