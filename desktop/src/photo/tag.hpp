#pragma once

// Carried code tags: what a photo file's carried code text was found to say,
// against which held codes and roster it was read, how a stored tag stands
// against what this machine holds now, and reading one photo's tag (from the
// header the write ledger saved when this application has written into it).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/domain/ids.hpp"
#include "core/json/strict.hpp"
#include "core/sealed/codes_cache.hpp"
#include "desktop/src/photo/carried.hpp"
#include "desktop/src/photo/container.hpp"

namespace zev::photo {

// The first 8 bytes of a SHA-256 digest read big-endian.
using Content = std::uint64_t;

// What a tag was read against. Tags made here carry the two contents and no
// times; a stored tag with times is compared by its times alone.
struct Against {
    Content codes = 0;
    Content roster = 0;
    std::optional<std::int64_t> codes_at_ms;
    std::optional<std::int64_t> roster_at_ms;

    // Both contents 0 and no times.
    bool is_nothing() const { return codes == 0 && roster == 0 && !codes_at_ms && !roster_at_ms; }
    // Whether a tag read against this was read against the book's `held`.
    bool same_as(const Against& held) const;
    friend bool operator==(const Against&, const Against&) = default;
};

// One photo row's carried-code tag; JSON tag key "is".
struct TagState {
    enum class Is : std::uint8_t { NotRead, Untagged, Subjects, Unknown, Unresolved, Unreadable };
    Is is = Is::NotRead;
    std::vector<SubjectId> subjects;  // Subjects: ascending, distinct
    Against against;                  // Subjects and Unknown

    static TagState not_read() { return {Is::NotRead, {}, {}}; }
    static TagState untagged() { return {Is::Untagged, {}, {}}; }
    static TagState unresolved() { return {Is::Unresolved, {}, {}}; }
    static TagState unreadable() { return {Is::Unreadable, {}, {}}; }
    static TagState unknown(Against against) { return {Is::Unknown, {}, against}; }
    static TagState of(std::vector<SubjectId> subjects, Against against) {
        return {Is::Subjects, std::move(subjects), against};
    }
    friend bool operator==(const TagState&, const TagState&) = default;
};

// {"is":"subjects","subjects":[..],"against":{..}}, {"is":"unknown","against":{..}}
// or {"is":X}; "against" writes "codes", "roster" and only the times present.
json::Out write_json(const Against& against);
json::Out write_json(const TagState& tag);
// The photo row's "tag" field: any value that is not a tag reads as NotRead,
// so the header is read again at the next scan.
TagState lenient(const json::Value& value);
// The same over text; a JSON syntax error is the row's error.
json::Result<TagState> lenient(std::string_view text);

// What the held roster gives the tags: its subjects and when it was pulled.
struct HeldRoster {
    std::vector<SubjectId> subjects;
    std::int64_t pulled_at_ms = 0;
};

// Digests over the codes cache stream and the roster stream.
Content codes_content(const sealed::codes_cache::CodesBySubject& codes);
Content roster_content(const std::vector<SubjectId>& subjects);

// The held codes and roster, prepared for resolving tags.
struct Book {
    struct Holder {
        std::optional<SubjectId> one;  // absent: several subjects hold the code
        friend bool operator==(const Holder&, const Holder&) = default;
    };
    Against against;
    std::map<std::string, Holder> holders;  // code, lower-cased in ASCII
    std::set<SubjectId> roster_ids;
    std::set<SubjectId> named;  // sole holders of at least one code

    static Book make(const sealed::codes_cache::CachedCodes& codes, const HeldRoster& roster);
    // True for an empty list; else every subject is on the roster and named.
    bool still_names(const std::vector<SubjectId>& subjects) const;
};

// The job's sealed caches as the tags open them. The sealed-cache store
// answers through this: codes or roster, or none for every other outcome.
class TagCaches {
public:
    virtual ~TagCaches() = default;
    virtual std::optional<sealed::codes_cache::CachedCodes> codes(const std::filesystem::path& account_folder,
                                                                  const sealed::SealingKey& key,
                                                                  std::string_view account, JobId job) const = 0;
    virtual std::optional<HeldRoster> roster(const std::filesystem::path& account_folder, const sealed::SealingKey& key,
                                             std::string_view account, JobId job) const = 0;
};

// "<job>.roster.codes" in the account's folder.
std::filesystem::path codes_path(const std::filesystem::path& account_folder, JobId job);

// What a caller gathers before tags can be read.
struct TagInputs {
    std::string prefix;
    std::optional<sealed::SealingKey> key;
    // The photo platform's code prefix (GotPhoto's commit capabilities) with
    // the given key.
    static TagInputs of_the_provider(std::optional<sealed::SealingKey> key);
};

// The context every tag operation of a job runs in.
struct Tagging {
    std::optional<Book> book;
    std::optional<std::string> prefix;  // absent when none or empty was given
    bool key_missing = false;
    bool rereading = false;

    // Opens the job's codes and roster from `rosters_folder`/`account` when a
    // key and a prefix are given; notes a codes file that no key can open.
    static Tagging read(const std::filesystem::path& rosters_folder, std::string_view account, JobId job,
                        std::optional<std::string_view> prefix, const std::optional<sealed::SealingKey>& key,
                        const TagCaches& caches);

    // The tag a reading of carried codes resolves to.
    TagState answer(const Carried& carried) const;
};

enum class WhileStale : std::uint8_t { Checking, Stale, NoLongerMatches };

struct TagStanding {
    enum class Is : std::uint8_t { NotRead, Untagged, Unreadable, NotOnThisMachine, Stale, NoKey, Current };
    Is is = Is::NotRead;
    WhileStale while_stale = WhileStale::Stale;  // only for Stale
    static TagStanding stale(WhileStale kind) { return {Is::Stale, kind}; }
    friend bool operator==(const TagStanding&, const TagStanding&) = default;
};

// How a stored tag stands against what this machine holds now.
TagStanding standing(const TagState& tag, const Tagging& tagging);
// Whether the photo's header must be read again for this tagging.
bool needs_reading(const TagState& tag, const Tagging& tagging);

namespace tag {

inline constexpr std::size_t header_cap = 4 * 1024 * 1024;

// The code-bearing part of one file.
struct Jpeg {
    std::vector<std::uint8_t> bytes;  // from FF D8 up to, not including, FF DA
};
struct Raw {
    std::optional<TagFields> fields;
};
struct Png {
    std::vector<std::uint8_t> bytes;  // signature and every chunk but IDAT/fdAT, through IEND
};
struct Nothing {};  // not of its kind, ends early, or over the cap
using Header = std::variant<Jpeg, Raw, Png, Nothing>;

// The header of a file; none when the file could not be read.
std::optional<Header> read_header(const std::filesystem::path& path, Container container);

}  // namespace tag

// A photo's original as the write ledger knows it.
struct Original {
    enum class Is : std::uint8_t { NotLooked, Own, Saved, Unknown };
    Is is = Is::NotLooked;
    std::vector<std::uint8_t> saved;  // Saved: the header bytes before the first write
};

// One moment of the write ledger, as the tag reader asks it.
class LedgerSnapshot {
public:
    virtual ~LedgerSnapshot() = default;
    // Own, Saved or Unknown for the photo at `path` with this size and mtime;
    // `jpeg_header` is the current JPEG header, when the photo is a JPEG.
    virtual Original original(std::string_view path, std::uint64_t size, std::int64_t modified_ms,
                              std::optional<std::span<const std::uint8_t>> jpeg_header) const = 0;
};

// The job's photo write ledger, as the tag reader needs it.
class PhotoLedger {
public:
    virtual ~PhotoLedger() = default;
    // None when the ledger would not read.
    virtual std::shared_ptr<const LedgerSnapshot> snapshot() const = 0;
};

// Where a scan or re-read takes codes from.
struct Provenance {
    std::shared_ptr<const LedgerSnapshot> snapshot;
    Original original;
    const PhotoLedger* ledger = nullptr;

    static Provenance of(const PhotoLedger& ledger);
};

// The photo a tag is read for.
struct TagCandidate {
    std::filesystem::path path;
    std::uint64_t size = 0;
    std::int64_t modified_ms = 0;
};

// The readers' header slot (`tag::read_header` in the scan).
using HeaderReader = std::function<std::optional<tag::Header>(const std::filesystem::path&, Container)>;

// The tag of one photo file; none means "no answer": the row keeps its tag.
std::optional<TagState> tagged(const HeaderReader& read, const Tagging& tagging, const Provenance& provenance,
                               const TagCandidate& candidate, Container container);

}  // namespace zev::photo
