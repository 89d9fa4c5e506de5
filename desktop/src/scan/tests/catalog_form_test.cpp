// The quick reading of `sources.json` against the strict reader: for every
// text, written or damaged, a catalog read quickly is the catalog the strict
// reader gives, and a text the quick reading declines keeps the strict
// reader's answer and message.
#include "desktop/src/scan/catalog_form.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace zev::scan {
namespace ZEV_TEST_FILE {

using scan_dir::FileStamp;

// `from_text` answers what the strict reader answers, value or message.
void same_as_strict(std::string_view text) {
    const auto read = catalog::from_text(text);
    const auto strict = catalog::read_strictly(text);
    ASSERT_EQ(read.has_value(), strict.has_value()) << text;
    if (read) {
        EXPECT_EQ(*read, *strict) << text;
    } else {
        EXPECT_EQ(read.error().message(), strict.error().message()) << text;
    }
    // The check without the making answers the same texts with the same
    // head, and a text read quickly is the writer's own text of its catalog.
    const auto head = catalog::read_written_head(text);
    if (const auto quick = catalog::read_written_form(text)) {
        ASSERT_TRUE(strict.has_value()) << "read quickly, refused strictly: " << text;
        EXPECT_EQ(*quick, *strict) << text;
        EXPECT_EQ(catalog::to_text(*quick).value(), text);
        ASSERT_TRUE(head) << text;
        Catalog without = *quick;
        without.sources.clear();
        without.equivalents.clear();
        EXPECT_EQ(*head, without) << text;
    } else {
        EXPECT_FALSE(head) << text;
    }
}

Catalog base_catalog() {
    Catalog c;
    c.roots = {"/P/Job", "/Q"};
    c.first_folder = "/P/Job";
    c.sources["Day 1/IMG_0001.JPG"] = Source{"/P/Job/Day 1/IMG_0001.JPG",
                                             "Day 1/IMG_0001.JPG",
                                             std::string(64, 'a'),
                                             false,
                                             true,
                                             FileStamp{FileStamp::Unix{2049, 7'340'033, 1'714'557'600, 5}}};
    c.sources["Day 1/IMG_0002.JPG"] =
        Source{"/P/Job/Day 1/IMG_0002.JPG", "Day 1/IMG_0001.JPG", "", true, false, std::nullopt};
    c.equivalents["Day 1/IMG_0001.JPG"] = {std::string(64, 'b'), std::string(64, 'c')};
    c.revision = 7;
    return c;
}

// Every form the writer makes, one change from the usual catalog at a time.
std::vector<Catalog> written_catalogs() {
    std::vector<Catalog> catalogs;
    auto with = [&catalogs](auto change) {
        Catalog c = base_catalog();
        change(c);
        catalogs.push_back(std::move(c));
    };
    with([](Catalog&) {});
    with([](Catalog& c) { c = Catalog{}; });
    with([](Catalog& c) { c.roots.clear(); });
    with([](Catalog& c) { c.sources.clear(); });
    with([](Catalog& c) { c.equivalents.clear(); });
    with([](Catalog& c) { c.equivalents["Day 1/IMG_0002.JPG"] = {}; });
    with([](Catalog& c) { c.revision = std::numeric_limits<std::uint64_t>::max(); });
    with([](Catalog& c) { c.version = std::numeric_limits<std::uint32_t>::max(); });
    with([](Catalog& c) {
        c.sources["Day 1/IMG_0001.JPG"].stamp = FileStamp{
            FileStamp::Unix{0, 0, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}};
    });
    with([](Catalog& c) {
        c.sources["Day 1/IMG_0001.JPG"].stamp =
            FileStamp{FileStamp::Unix{std::numeric_limits<std::uint64_t>::max(), 1, 0, 0}};
    });
    // Forms the quick reading leaves to the strict one.
    with([](Catalog& c) { c.sources["Day 1/IMG_0001.JPG"].stamp = FileStamp{FileStamp::Content{{9, 255}}}; });
    with(
        [](Catalog& c) { c.sources["Day 1/IMG_0001.JPG"].stamp = FileStamp{FileStamp::Windows{7, {1, 2}, -5, 6, 8}}; });
    with([](Catalog& c) {
        c.sources["Tag \"\xc3\xa9\"/a.jpg"] = Source{"/P/Job/Tag \"\xc3\xa9\"/a.jpg", "x", "", false, true, {}};
    });
    with([](Catalog& c) { c.first_folder = "/P/Jo\\b"; });
    return catalogs;
}

TEST(CatalogForm, EveryWrittenFormReadsBackAsWritten) {
    std::size_t quick = 0;
    for (const Catalog& c : written_catalogs()) {
        const std::string text = catalog::to_text(c).value();
        same_as_strict(text);
        EXPECT_EQ(catalog::from_text(text).value(), c) << text;
        if (catalog::read_written_form(text)) ++quick;
    }
    // Only other stamps and escaped text take the strict reader.
    EXPECT_EQ(quick, written_catalogs().size() - 4);
}

TEST(CatalogForm, TextsNotAsWrittenKeepTheStrictAnswer) {
    const std::string text = catalog::to_text(base_catalog()).value();
    const std::string first = R"("Day 1/IMG_0001.JPG":{"path":"/P/Job/Day 1/IMG_0001.JPG")";
    const std::vector<std::pair<std::string, std::string>> changes{
        {R"("version":1)", R"("version":01)"},
        {R"("version":1)", R"("version":1.0)"},
        {R"("version":1)", R"("version":4294967296)"},
        {R"("version":1)", R"("version":-1)"},
        {R"("revision":7})", R"("revision":18446744073709551616})"},
        {R"("revision":7})", R"("revision":7e0})"},
        {R"("revision":7})", R"("revision":7} )"},
        {R"("revision":7})", R"("revision":7}x)"},
        {R"("revision":7})", R"("revision":7,"revision":8})"},
        {R"("revision":7})", R"("revision":7,"note":1})"},
        {R"(,"revision":7})", R"(})"},
        {R"("roots":["/P/Job","/Q"])", R"("roots":"/P/Job")"},
        {R"("roots":["/P/Job","/Q"])", R"("roots":["/P/Job",])"},
        {R"("roots":["/P/Job","/Q"])", R"("roots":["\/P\/Job"])"},
        {R"("roots":["/P/Job","/Q"])", R"("roots": ["/P/Job"])"},
        {R"({"version":1,)", R"({"roots":[],"version":1,)"},
        // Sources out of order, repeated (the later wins) or malformed.
        {first, R"("Day 1/IMG_0003.JPG":{"path":"/P/Job/Day 1/IMG_0001.JPG")"},
        {first, R"("Day 1/IMG_0002.JPG":{"path":"/P/Job/Day 1/IMG_0001.JPG")"},
        {R"("held":false)", R"("held":0)"},
        {R"("held":false)", R"("held":false,"held":true)"},
        {R"("available":true)", R"("available":true,"more":[])"},
        {R"("stamp":null)", R"("stamp":{})"},
        {R"(,"stamp":null)", ""},
        {R"("changed_ns":5)", R"("changed_ns":-0)"},
        {R"("changed_ns":5)", R"("changed_ns":5.5)"},
        {R"("changed_ns":5)", R"("changed_ns":9223372036854775808)"},
        {R"("kind":"unix")", R"("kind":"unix ")"},
        {R"("inode":7340033,)", ""},
        {R"("digest":"")", R"("digest":null)"},
        {R"("photo":"Day 1/IMG_0001.JPG","digest":"")", R"("digest":"","photo":"Day 1/IMG_0001.JPG")"},
        // Equivalents repeated (the later wins), out of order or malformed.
        {R"("equivalents":{)", R"("equivalents":{"Day 1/IMG_0001.JPG":["1"],)"},
        {R"("equivalents":{)", R"("equivalents":{"Z":["1"],)"},
        {R"("equivalents":{)", R"("equivalents":{"A":"1",)"},
        {R"("equivalents":{)", R"("equivalents":{"A":[1],)"},
        {R"("equivalents":{)", R"("equivalents":{"A":["1",],)"},
        // A photo's digests out of order or repeated: the same catalog, but
        // not the text the writer gives it.
        {'"' + std::string(64, 'b') + "\",\"" + std::string(64, 'c') + '"',
         '"' + std::string(64, 'c') + "\",\"" + std::string(64, 'b') + '"'},
        {'"' + std::string(64, 'b') + "\",\"" + std::string(64, 'c') + '"',
         '"' + std::string(64, 'b') + "\",\"" + std::string(64, 'b') + "\",\"" + std::string(64, 'c') + '"'},
    };
    for (const auto& [from, to] : changes) {
        const auto at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        std::string changed = text;
        changed.replace(at, from.size(), to);
        EXPECT_FALSE(catalog::read_written_form(changed)) << changed;
        same_as_strict(changed);
    }
}

TEST(CatalogForm, EveryCutOrDroppedByteKeepsTheStrictAnswer) {
    const std::string text = catalog::to_text(base_catalog()).value();
    for (std::size_t at = 0; at < text.size(); ++at) {
        same_as_strict(std::string_view(text).substr(0, at));
        std::string dropped = text;
        dropped.erase(at, 1);
        same_as_strict(dropped);
    }
}

}  // namespace
}  // namespace zev::scan
