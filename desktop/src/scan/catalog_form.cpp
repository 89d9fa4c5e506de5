#include "desktop/src/scan/catalog_form.hpp"

#include <limits>

#include "desktop/src/scan/written_cursor.hpp"

namespace zev::scan::catalog {

namespace {

using Cursor = written::WrittenCursor;

// One walk through the text for both readings: `Make` puts the sources and
// equivalents into the catalog, otherwise they are only checked, so both
// readings answer the same texts. Every text is read as a view into the
// text first and copied only when made.

bool path(Cursor& c, std::filesystem::path& out) {
    std::string_view text;
    if (!c.text(text)) return false;
    out = std::filesystem::path(text);
    return true;
}

// The members of one object in rising name order, each read by `member`,
// which is handed its name; an empty object is none.
template <class Member>
bool members_in_order(Cursor& c, Member&& member) {
    if (!c.take("{")) return false;
    if (c.take("}")) return true;
    std::string_view last;
    for (bool first = true;; first = false) {
        std::string_view name;
        if (!(c.text(name) && c.take(":"))) return false;
        // A repeated or out-of-order name is the strict reader's to settle.
        if (!first && !(last < name)) return false;
        if (!member(name)) return false;
        last = name;
        if (c.take("}")) return true;
        if (!c.take(",")) return false;
    }
}

template <bool Make>
bool source(Cursor& c, Source& s) {
    std::string_view path, photo, digest;
    bool held = false;
    bool available = false;
    std::optional<scan_dir::FileStamp> stamp;
    if (!(c.take(R"({"path":)") && c.text(path) && c.take(R"(,"photo":)") && c.text(photo) && c.take(R"(,"digest":)") &&
          c.text(digest) && c.take(R"(,"held":)") && c.boolean(held) && c.take(R"(,"available":)") &&
          c.boolean(available) && c.take(R"(,"stamp":)")))
        return false;
    if (!c.take("null") && !written::unix_stamp(c, stamp)) return false;
    if (!c.take("}")) return false;
    if constexpr (Make)
        s = Source{
            std::filesystem::path(path), std::string(photo), std::string(digest), held, available, std::move(stamp)};
    return true;
}

// A photo's digests in strictly rising order, as the writer gives its set:
// any other order or a repeat is the strict reader's to settle, so that a
// text read here is exactly the writer's text of what it read.
template <bool Make>
bool digests(Cursor& c, std::set<std::string>& out) {
    if (!c.take("[")) return false;
    if (c.take("]")) return true;
    std::string_view last;
    for (bool first = true;; first = false) {
        std::string_view digest;
        if (!c.text(digest)) return false;
        if (!first && !(last < digest)) return false;
        if constexpr (Make) out.emplace_hint(out.end(), digest);
        last = digest;
        if (c.take("]")) return true;
        if (!c.take(",")) return false;
    }
}

template <bool Make>
bool read_form(std::string_view text, Catalog& out) {
    Cursor c(text);
    std::uint64_t version = 0;
    if (!(c.take(R"({"version":)") && c.unsigned_number(version, std::numeric_limits<std::uint32_t>::max()) &&
          c.take(R"(,"roots":[)")))
        return false;
    out.version = static_cast<std::uint32_t>(version);
    if (!c.take("]")) {
        while (true) {
            if (!path(c, out.roots.emplace_back())) return false;
            if (c.take("]")) break;
            if (!c.take(",")) return false;
        }
    }
    if (!(c.take(R"(,"first_folder":)") && path(c, out.first_folder) && c.take(R"(,"sources":)"))) return false;
    // Names come in rising order: each entry goes in at the end.
    Source scratch;
    const bool sources_read = members_in_order(c, [&](std::string_view name) {
        if (!source<Make>(c, scratch)) return false;
        if constexpr (Make) out.sources.emplace_hint(out.sources.end(), name, std::move(scratch));
        return true;
    });
    if (!(sources_read && c.take(R"(,"equivalents":)"))) return false;
    std::set<std::string> unmade;
    const bool equivalents_read = members_in_order(c, [&](std::string_view photo) {
        if constexpr (Make) {
            std::set<std::string> set;
            if (!digests<Make>(c, set)) return false;
            out.equivalents.emplace_hint(out.equivalents.end(), photo, std::move(set));
            return true;
        } else {
            return digests<Make>(c, unmade);
        }
    });
    return equivalents_read && c.take(R"(,"revision":)") && c.unsigned_number(out.revision) && c.take("}") && c.done();
}

}  // namespace

std::optional<Catalog> read_written_form(std::string_view text) {
    Catalog out;
    if (!read_form<true>(text, out)) return std::nullopt;
    return out;
}

std::optional<Catalog> read_written_head(std::string_view text) {
    Catalog out;
    if (!read_form<false>(text, out)) return std::nullopt;
    return out;
}

}  // namespace zev::scan::catalog
