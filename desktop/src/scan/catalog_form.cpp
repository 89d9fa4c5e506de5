#include "desktop/src/scan/catalog_form.hpp"

#include <limits>

#include "desktop/src/scan/written_cursor.hpp"

namespace zev::scan::catalog {

namespace {

using Cursor = written::WrittenCursor;

bool path(Cursor& c, std::filesystem::path& out) {
    std::string text;
    if (!c.text(text)) return false;
    out = std::filesystem::path(std::move(text));
    return true;
}

// The members of one object in rising name order, each read by `member`,
// which is handed its name; an empty object is none.
template <class Member>
bool members_in_order(Cursor& c, Member&& member) {
    if (!c.take("{")) return false;
    if (c.take("}")) return true;
    std::string last;
    for (bool first = true;; first = false) {
        std::string name;
        if (!(c.text(name) && c.take(":"))) return false;
        // A repeated or out-of-order name is the strict reader's to settle.
        if (!first && !(last < name)) return false;
        if (!member(name)) return false;
        last = std::move(name);
        if (c.take("}")) return true;
        if (!c.take(",")) return false;
    }
}

bool source(Cursor& c, Source& s) {
    if (!(c.take(R"({"path":)") && path(c, s.path) && c.take(R"(,"photo":)") && c.text(s.photo) &&
          c.take(R"(,"digest":)") && c.text(s.digest) && c.take(R"(,"held":)") && c.boolean(s.held) &&
          c.take(R"(,"available":)") && c.boolean(s.available) && c.take(R"(,"stamp":)")))
        return false;
    if (!c.take("null") && !written::unix_stamp(c, s.stamp)) return false;
    return c.take("}");
}

bool digests(Cursor& c, std::set<std::string>& out) {
    if (!c.take("[")) return false;
    if (c.take("]")) return true;
    while (true) {
        std::string digest;
        if (!c.text(digest)) return false;
        out.insert(std::move(digest));
        if (c.take("]")) return true;
        if (!c.take(",")) return false;
    }
}

}  // namespace

std::optional<Catalog> read_written_form(std::string_view text) {
    Cursor c(text);
    Catalog out;
    std::uint64_t version = 0;
    if (!(c.take(R"({"version":)") && c.unsigned_number(version, std::numeric_limits<std::uint32_t>::max()) &&
          c.take(R"(,"roots":[)")))
        return std::nullopt;
    out.version = static_cast<std::uint32_t>(version);
    if (!c.take("]")) {
        while (true) {
            if (!path(c, out.roots.emplace_back())) return std::nullopt;
            if (c.take("]")) break;
            if (!c.take(",")) return std::nullopt;
        }
    }
    if (!(c.take(R"(,"first_folder":)") && path(c, out.first_folder) && c.take(R"(,"sources":)"))) return std::nullopt;
    // Names come in rising order: each entry goes in at the end.
    const bool sources_read = members_in_order(c, [&](const std::string& name) {
        Source s;
        if (!source(c, s)) return false;
        out.sources.emplace_hint(out.sources.end(), name, std::move(s));
        return true;
    });
    if (!(sources_read && c.take(R"(,"equivalents":)"))) return std::nullopt;
    const bool equivalents_read = members_in_order(c, [&](const std::string& photo) {
        std::set<std::string> set;
        if (!digests(c, set)) return false;
        out.equivalents.emplace_hint(out.equivalents.end(), photo, std::move(set));
        return true;
    });
    if (!(equivalents_read && c.take(R"(,"revision":)") && c.unsigned_number(out.revision) && c.take("}") && c.done()))
        return std::nullopt;
    return out;
}

}  // namespace zev::scan::catalog
