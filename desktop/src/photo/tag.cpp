/*
 * Works out which subjects a photo belongs to from the access codes its file carries, and judges
 * later whether a stored answer still holds. `read_header` captures the metadata of a file without
 * its picture data, `tagged` chooses between that and a saved original, and `Tagging::answer`
 * looks the codes up in a `Book`. The book joins the cached codes with the roster and carries a
 * hash of each; an answer that depended on them takes those hashes along. `standing` and
 * `needs_reading` then compare the stored hashes with the present book, so a change to what is
 * hashed makes earlier answers look stale.
 */
#include "desktop/src/photo/tag.hpp"

#include <botan/hash.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>

#include "desktop/src/photo/png.hpp"
#include "desktop/src/photo/jpeg.hpp"
#include "desktop/src/photo/preview.hpp"
#include "provider/gotphoto.hpp"
#include "store/fs/paths.hpp"
#include "core/text/utf8.hpp"
#include "core/support/try.hpp"

namespace zev::photo {

// ---- tag records -------------------------------------------------------------

bool Against::same_as(const Against& held) const {
    // With no pull time on this side, the contents decide; with either time set, only the times
    // are compared and the contents are ignored. The choice looks at this side alone, so the
    // stored tag must be the left operand and the book the right: `answer` stores no times, and
    // swapping the two would compare the book's times with empty ones.
    if (!codes_at_ms && !roster_at_ms) return codes == held.codes && roster == held.roster;
    return codes_at_ms == held.codes_at_ms && roster_at_ms == held.roster_at_ms;
}

namespace {

// Indexed by the numeric value of `TagState::Is` when writing and searched by position when
// reading, so the order must follow the enumerators. The spellings are the stored form: a record
// holding a name that is no longer listed reads as not-read.
constexpr std::string_view is_names[] = {"not-read", "untagged", "subjects", "unknown", "unresolved", "unreadable"};

// None when the value is not an object or a field that is present does not read as its number
// type; `lenient` then drops the whole tag to not-read.
std::optional<Against> against_of(const json::Value& value) {
    if (!value.is_object()) return std::nullopt;
    Against out;
    for (std::string_view key : {"codes", "roster"}) {
        // Absent contents read as 0; a null one does not interpret.
        const json::Value* field = value.find(key);
        if (field == nullptr) continue;
        auto content = json::read_u64(*field);
        if (!content) return std::nullopt;
        (key == "codes" ? out.codes : out.roster) = *content;
    }
    for (std::string_view key : {"codes_at_ms", "roster_at_ms"}) {
        const json::Value* field = value.find(key);
        // Unlike a content, a time may be null, which counts as absent.
        if (field == nullptr || field->is_null()) continue;
        auto at = json::read_i64(*field);
        if (!at) return std::nullopt;
        (key == "codes_at_ms" ? out.codes_at_ms : out.roster_at_ms) = *at;
    }
    return out;
}

}  // namespace

// An absent time is left out instead of written as null; `against_of` reads both forms the same
// way.
json::Out write_json(const Against& against) {
    json::Out out = json::Out::object();
    out["codes"] = against.codes;
    out["roster"] = against.roster;
    if (against.codes_at_ms) out["codes_at_ms"] = *against.codes_at_ms;
    if (against.roster_at_ms) out["roster_at_ms"] = *against.roster_at_ms;
    return out;
}

// Writes `subjects` and `against` only for the states that `lenient` demands them for. The two
// functions have to change together, or records written here would come back as not-read.
json::Out write_json(const TagState& tag) {
    json::Out out = json::Out::object();
    out["is"] = is_names[static_cast<std::size_t>(tag.is)];
    if (tag.is == TagState::Is::Subjects) {
        json::Out subjects = json::Out::array();
        for (SubjectId id : tag.subjects) subjects.push_back(id.value);
        out["subjects"] = std::move(subjects);
    }
    if (tag.is == TagState::Is::Subjects || tag.is == TagState::Is::Unknown) out["against"] = write_json(tag.against);
    return out;
}

// Whatever cannot be interpreted becomes not-read, for which `needs_reading` is true, so a damaged
// record leads to a new reading of the photo and not to an error. For example,
// {"is":"subjects","subjects":[7,3,7],"against":{}} gives subjects 3 and 7 with both contents 0,
// while the same record without `against` gives not-read.
TagState lenient(const json::Value& value) {
    if (!value.is_object()) return TagState::not_read();
    const json::Value* is = value.find("is");
    if (is == nullptr || !is->is_string()) return TagState::not_read();
    const auto name = std::find(std::begin(is_names), std::end(is_names), is->as_string());
    if (name == std::end(is_names)) return TagState::not_read();
    TagState tag;
    tag.is = static_cast<TagState::Is>(name - std::begin(is_names));
    if (tag.is == TagState::Is::Subjects) {
        const json::Value* subjects = value.find("subjects");
        if (subjects == nullptr) return TagState::not_read();
        auto ids = json::read_array(*subjects, json::read_i64);
        if (!ids) return TagState::not_read();
        for (std::int64_t id : *ids) tag.subjects.push_back(SubjectId{id});
        // Sorted and without duplicates, the same form `answer` produces from its set, so equal
        // groups of subjects have equal lists.
        std::ranges::sort(tag.subjects);
        tag.subjects.erase(std::unique(tag.subjects.begin(), tag.subjects.end()), tag.subjects.end());
    }
    if (tag.is == TagState::Is::Subjects || tag.is == TagState::Is::Unknown) {
        const json::Value* against = value.find("against");
        if (against == nullptr) return TagState::not_read();
        auto read = against_of(*against);
        if (!read) return TagState::not_read();
        tag.against = *read;
    }
    return tag;
}

// Only text that is not JSON is an error here; JSON of an unexpected shape still succeeds, as
// not-read.
json::Result<TagState> lenient(std::string_view text) {
    auto value = ZEV_TRY(json::parse(text));
    return lenient(value);
}

// ---- the book ----------------------------------------------------------------

namespace {

// Feeds the id as eight big-endian bytes, so the hash does not depend on the machine's byte order
// and ids need no separator between them. Id 258 goes in as six zero bytes, then 01 02.
void put_id(Botan::HashFunction& hash, SubjectId id) {
    std::array<std::uint8_t, 8> bytes{};
    const auto value = static_cast<std::uint64_t>(id.value);
    for (std::size_t i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (56 - 8 * i));
    hash.update(bytes.data(), bytes.size());
}

// Packs the first eight digest bytes into a number, the first byte highest. `final` also resets
// the hash object, so a second call would not see the same input.
Content first_eight(Botan::HashFunction& hash) {
    const auto digest = hash.final();
    Content out = 0;
    for (std::size_t i = 0; i < 8; ++i) out = (out << 8) | digest[i];
    return out;
}

// Changes only the bytes A to Z, whatever the locale; bytes of multi-byte UTF-8 characters lie
// outside that range and pass through.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return out;
}

}  // namespace

// A 0x00 after each code and a 0x01 after each subject mark the boundaries; without them the codes
// "AB", "C" would hash like "A", "BC". The result follows the order in which the container yields
// subjects and codes. Codes are hashed in the case they are held in, so a change of case alone
// gives a new content even though the book's keys ignore case.
Content codes_content(const sealed::codes_cache::CodesBySubject& codes) {
    auto hash = Botan::HashFunction::create_or_throw("SHA-256");
    for (const auto& [subject, held] : codes) {
        put_id(*hash, subject);
        for (const AccessCode& code : held) {
            hash->update(code.text());
            hash->update(std::uint8_t{0x00});
        }
        hash->update(std::uint8_t{0x01});
    }
    return first_eight(*hash);
}

Content roster_content(const std::vector<SubjectId>& subjects) {
    // The set makes order and repeats irrelevant: 5, 2, 5 hashes the same as 2, 5.
    std::set<SubjectId> distinct(subjects.begin(), subjects.end());
    auto hash = Botan::HashFunction::create_or_throw("SHA-256");
    for (SubjectId id : distinct) put_id(*hash, id);
    return first_eight(*hash);
}

Book Book::make(const sealed::codes_cache::CachedCodes& codes, const HeldRoster& roster) {
    Book book;
    for (const auto& [subject, held] : codes.codes) {
        for (const AccessCode& code : held) {
            auto [entry, added] = book.holders.try_emplace(ascii_lower(code.text()), Holder{subject});
            // A code held by two different subjects names neither. If subject 4 holds "AB12" and
            // subject 9 holds "ab12", both fold to one key and its holder is emptied. It stays
            // empty for later subjects too, because the entry itself remains and blocks a new
            // insertion.
            if (!added && entry->second.one && *entry->second.one != subject) entry->second.one.reset();
        }
    }
    // Runs only after every code is in, since a later subject can still empty the holder of an
    // earlier one.
    for (const auto& [code, holder] : book.holders) {
        if (holder.one) book.named.insert(*holder.one);
    }
    book.roster_ids.insert(roster.subjects.begin(), roster.subjects.end());
    book.against =
        Against{codes_content(codes.codes), roster_content(roster.subjects), codes.pulled_at_ms, roster.pulled_at_ms};
    return book;
}

// Each subject must be on the roster and hold at least one code that nobody else holds. This does
// not tell whether the photo carries that particular code, and an empty list gives true.
bool Book::still_names(const std::vector<SubjectId>& subjects) const {
    return std::all_of(subjects.begin(), subjects.end(),
                       [&](SubjectId id) { return roster_ids.contains(id) && named.contains(id); });
}

// ---- tagging -------------------------------------------------------------------

std::filesystem::path codes_path(const std::filesystem::path& account_folder, JobId job) {
    return account_folder / (to_string(job) + ".roster.codes");
}

TagInputs TagInputs::of_the_provider(std::optional<sealed::SealingKey> key) {
    return TagInputs{provider::GotPhoto().commit_capabilities().embed.prefix, std::move(key)};
}

Tagging Tagging::read(const std::filesystem::path& rosters_folder, std::string_view account, JobId job,
                      std::optional<std::string_view> prefix, const std::optional<sealed::SealingKey>& key,
                      const TagCaches& caches) {
    Tagging tagging;
    const bool has_prefix = prefix && !prefix->empty();
    if (has_prefix) tagging.prefix = std::string(*prefix);
    // The account becomes a folder name in the next step, so it is tested before it is joined to
    // the path. Leaving here with a prefix but no book makes `answer` say unresolved for any codes
    // found.
    if (!has_prefix || !fs::is_safe_component(account)) return tagging;
    const std::filesystem::path folder = rosters_folder / std::string(account);
    if (key) {
        if (auto codes = caches.codes(folder, *key, account, job)) {
            // A book needs both the codes and the roster; with either one absent, `book` stays
            // empty.
            if (auto roster = caches.roster(folder, *key, account, job)) tagging.book = Book::make(*codes, *roster);
        }
    } else {
        std::error_code error;
        // Set only when a codes file is known to exist that no key was given for. A failed lookup
        // counts as no file.
        tagging.key_missing = std::filesystem::exists(codes_path(folder, job), error) && !error;
    }
    return tagging;
}

TagState Tagging::answer(const Carried& carried) const {
    switch (carried.kind) {
        case Carried::Kind::Nothing:
            return TagState::untagged();
        case Carried::Kind::Unreadable:
            return TagState::unreadable();
        case Carried::Kind::Codes:
        case Carried::Kind::Unclear:
            break;
    }
    if (!book) return TagState::unresolved();
    // Only the contents are kept, without pull times, so `same_as` later compares contents:
    // pulling the same codes and roster again leaves the answer current.
    const Against read_against{book->against.codes, book->against.roster, std::nullopt, std::nullopt};
    if (carried.kind == Carried::Kind::Unclear) return TagState::unknown(read_against);
    std::set<SubjectId> subjects;
    // All or nothing: one code that is unlisted, shared, or held by someone off the roster makes
    // the whole photo unknown. With codes for subjects 3 and 7 and 7 gone from the roster, the
    // answer is unknown, not 3. The lookup folds no case, while the book's keys are lower-case, so
    // carried codes must arrive in lower case.
    for (const std::string& code : carried.codes) {
        const auto holder = book->holders.find(code);
        if (holder == book->holders.end() || !holder->second.one || !book->roster_ids.contains(*holder->second.one))
            return TagState::unknown(read_against);
        subjects.insert(*holder->second.one);
    }
    // Reached when the reading is of kind `Codes` but its list is empty.
    if (subjects.empty()) return TagState::unknown(read_against);
    return TagState::of(std::vector<SubjectId>(subjects.begin(), subjects.end()), read_against);
}

TagStanding standing(const TagState& tag, const Tagging& tagging) {
    using Is = TagStanding::Is;
    // These three states do not depend on codes or roster, so they stand as they are, with or
    // without a book.
    switch (tag.is) {
        case TagState::Is::NotRead:
            return {Is::NotRead};
        case TagState::Is::Untagged:
            return {Is::Untagged};
        case TagState::Is::Unreadable:
            return {Is::Unreadable};
        case TagState::Is::Subjects:
        case TagState::Is::Unknown:
        case TagState::Is::Unresolved:
            break;
    }
    if (!tagging.book) return {tagging.key_missing ? Is::NoKey : Is::NotOnThisMachine};
    const Book& book = *tagging.book;
    const TagStanding waiting = TagStanding::stale(tagging.rereading ? WhileStale::Checking : WhileStale::Stale);
    if (tag.is == TagState::Is::Unresolved) return waiting;
    // The order of these tests matters. Equal contents settle the matter first; then lost subjects
    // are reported ahead of ordinary staleness, even while a rereading is under way. A tag whose
    // `against` is nothing shows as stale and never as checking.
    if (tag.against.same_as(book.against)) return {Is::Current};
    if (tag.is == TagState::Is::Subjects && !book.still_names(tag.subjects))
        return TagStanding::stale(WhileStale::NoLongerMatches);
    if (tag.against.is_nothing()) return TagStanding::stale(WhileStale::Stale);
    return waiting;
}

bool needs_reading(const TagState& tag, const Tagging& tagging) {
    switch (tag.is) {
        case TagState::Is::NotRead:
            return true;
        case TagState::Is::Untagged:
        case TagState::Is::Unreadable:
            return false;
        case TagState::Is::Unresolved:
            // Without a book, `answer` could only say unresolved again for the same codes, so the
            // photo waits until there is one.
            return tagging.book.has_value();
        case TagState::Is::Subjects:
        case TagState::Is::Unknown:
            return !tagging.book || !tag.against.same_as(tagging.book->against);
    }
    return true;
}

// ---- reading a header ------------------------------------------------------------

namespace tag {

namespace {

// The difference between `short_read` and `failed` reaches the caller: a file that ends early
// gives a header of Nothing, which can become an unreadable tag, while a failed system call gives
// no header at all.
enum class Got : std::uint8_t { ok, short_read, failed };

// A file read through an 8 KiB buffer.
class BufferedFile {
public:
    // Takes over the descriptor and closes it on destruction. Copying is deleted because two
    // objects would close the same descriptor.
    explicit BufferedFile(int fd) : fd_(fd) {}
    ~BufferedFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    BufferedFile(const BufferedFile&) = delete;
    BufferedFile& operator=(const BufferedFile&) = delete;

    // Delivers exactly `count` bytes, refilling as often as needed. On any other result, part of
    // `out` may be filled and the position has moved, so the capture has to be given up.
    Got read(std::uint8_t* out, std::size_t count) {
        while (count > 0) {
            if (at_ == held_) {
                if (const Got got = fill(); got != Got::ok) return got;
            }
            const std::size_t take = std::min(count, held_ - at_);
            std::memcpy(out, buffer_.data() + at_, take);
            at_ += take, out += take, count -= take;
        }
        return Got::ok;
    }

    // Moves forward without reading; a position past the end makes the next
    // read come up short.
    Got skip(std::uint64_t count) {
        // The descriptor already stands past everything buffered, so the buffered bytes are used
        // up first and only the rest is sought. With 8192 bytes held and 100 consumed, skipping
        // 10000 takes 8092 from the buffer and seeks 1908. The buffer is then empty, which makes
        // the next `read` refill from the new position.
        const std::size_t buffered = static_cast<std::size_t>(std::min<std::uint64_t>(count, held_ - at_));
        at_ += buffered;
        count -= buffered;
        if (count == 0) return Got::ok;
        if (count > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return Got::failed;
        if (::lseek(fd_, static_cast<off_t>(count), SEEK_CUR) < 0) return Got::failed;
        return Got::ok;
    }

private:
    // Overwrites the buffer, so it may be called only once every held byte is consumed. A read may
    // return fewer bytes than the buffer holds; the loop in `read` allows for that.
    Got fill() {
        while (true) {
            const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return Got::failed;
            if (got == 0) return Got::short_read;
            at_ = 0;
            held_ = static_cast<std::size_t>(got);
            return Got::ok;
        }
    }

    int fd_;
    std::array<std::uint8_t, 8192> buffer_{};
    std::size_t at_ = 0;
    std::size_t held_ = 0;
};

// A capture that gives Nothing for a short read and none for a failed one.
using Capture = std::optional<Header>;

// Meant for results other than `ok`, which would come out as a failure.
Capture short_or_failed(Got got) {
    if (got == Got::short_read) return Header{Nothing{}};
    return std::nullopt;
}

// Most headers fit this; reserving it spares the growth steps of a capture.
constexpr std::size_t usual_header = std::size_t{128} * 1024;

// Captures everything from SOI up to, but not including, the SOS marker, and succeeds only when
// SOS is reached. Each growth is held against `header_cap`, and a header that would pass it gives
// Nothing.
Capture read_jpeg(BufferedFile& file) {
    std::vector<std::uint8_t> captured(2);
    captured.reserve(usual_header);
    if (const Got got = file.read(captured.data(), 2); got != Got::ok) return short_or_failed(got);
    if (!photo::jpeg::starts_with_soi(captured)) return Header{Nothing{}};
    std::uint8_t byte = 0;
    while (true) {
        if (const Got got = file.read(&byte, 1); got != Got::ok) return short_or_failed(got);
        if (byte != 0xFF || captured.size() >= header_cap) return Header{Nothing{}};
        captured.push_back(0xFF);
        std::uint8_t marker = 0;
        if (const Got got = file.read(&marker, 1); got != Got::ok) return short_or_failed(got);
        // A marker may be preceded by any number of 0xFF fill bytes; they are kept, so the capture
        // stays a byte-for-byte prefix of the file.
        while (marker == 0xFF) {
            if (captured.size() >= header_cap) return Header{Nothing{}};
            captured.push_back(0xFF);
            if (const Got got = file.read(&marker, 1); got != Got::ok) return short_or_failed(got);
        }
        if (marker == 0xDA) {
            // Removes the 0xFF that introduced SOS, which was pushed before the marker was known.
            captured.pop_back();
            return Header{Jpeg{std::move(captured)}};
        }
        if (captured.size() + 1 > header_cap) return Header{Nothing{}};
        captured.push_back(marker);
        if (marker == photo::jpeg::eoi) return Header{Nothing{}};
        // Such a marker has no length field; reading one would swallow the start of the next
        // marker.
        if (photo::jpeg::stands_alone(marker)) continue;
        std::uint8_t length_bytes[2];
        if (const Got got = file.read(length_bytes, 2); got != Got::ok) return short_or_failed(got);
        captured.insert(captured.end(), length_bytes, length_bytes + 2);
        const std::size_t length = photo::be16(length_bytes);
        // The stored length counts its own two bytes: 16 means 14 more follow. A value under 2
        // would make the subtraction wrap, and the cap is tested before the resize so that a
        // stated length cannot force a large allocation.
        if (length < 2 || captured.size() + length - 2 > header_cap) return Header{Nothing{}};
        const std::size_t at = captured.size();
        captured.resize(at + length - 2);
        if (const Got got = file.read(captured.data() + at, length - 2); got != Got::ok) return short_or_failed(got);
    }
}

// Captures the signature and every chunk except the picture data, and succeeds only on reaching
// IEND. The result is therefore a chunk sequence for metadata, not a picture that can be decoded.
Capture read_png(BufferedFile& file) {
    std::vector<std::uint8_t> captured(8);
    captured.reserve(usual_header);
    if (const Got got = file.read(captured.data(), 8); got != Got::ok) return short_or_failed(got);
    if (!png::has_signature(captured)) return Header{Nothing{}};
    while (true) {
        std::uint8_t head[8];
        if (const Got got = file.read(head, 8); got != Got::ok) return short_or_failed(got);
        const std::uint64_t length = photo::be32(head);
        const std::string_view type(reinterpret_cast<const char*>(head + 4), 4);
        if (type == "IDAT" || type == "fdAT") {
            // The extra 4 bytes are the chunk's CRC. A skip beyond the end of the file still
            // succeeds; the next chunk head then reads short and gives Nothing.
            if (file.skip(length + 4) != Got::ok) return std::nullopt;
            continue;
        }
        // The 12 bytes are the length, type and CRC around the data, so a 13-byte IHDR adds 25.
        // `length` is 64 bits wide, so even the largest stated length cannot wrap this sum, and
        // the test comes before any memory is reserved for it.
        if (captured.size() + length + 12 > header_cap) return Header{Nothing{}};
        captured.insert(captured.end(), head, head + 8);
        const std::size_t at = captured.size();
        captured.resize(at + static_cast<std::size_t>(length) + 4);
        if (const Got got = file.read(captured.data() + at, static_cast<std::size_t>(length) + 4); got != Got::ok)
            return short_or_failed(got);
        if (type == "IEND") return Header{Png{std::move(captured)}};
    }
}

}  // namespace

// None means that the file could not be read; a header of Nothing means that it was read but its
// structure was not usable. For raw files only a `Container` error counts as the latter. A raw
// file without code-carrying fields still succeeds, with an empty `Raw`.
std::optional<Header> read_header(const std::filesystem::path& path, Container container) {
    if (container == Container::tiff || container == Container::cr3) {
        auto fields = preview::raw_tag_fields(path, container);
        if (fields) return Header{Raw{std::move(*fields)}};
        if (fields.error().arm() == preview::PreviewError::Arm::Container) return Header{Nothing{}};
        return std::nullopt;
    }
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::nullopt;
    // From here on the descriptor belongs to `file`, which closes it on each return path.
    BufferedFile file(fd);
    return container == Container::png ? read_png(file) : read_jpeg(file);
}

}  // namespace tag

// ---- reading one photo's tag ------------------------------------------------------

Provenance Provenance::of(const PhotoLedger& ledger) { return Provenance{ledger.snapshot(), Original{}, &ledger}; }

namespace {

// Saved PNG originals are an 8-byte big-endian length, then the PNG.
bool is_saved_png(std::span<const std::uint8_t> saved) {
    // Sixteen bytes are the length plus the PNG signature, and the size test also keeps the
    // subtraction below from wrapping. A 100-byte PNG is saved as 108 bytes, and its length of 100
    // fits the 100 that remain. Saved bytes that fail this are read as a JPEG header.
    if (saved.size() < 16 || !png::has_signature(saved.subspan(8))) return false;
    std::uint64_t length = 0;
    for (std::size_t i = 0; i < 8; ++i) length = (length << 8) | saved[i];
    return length <= saved.size() - 8;
}

}  // namespace

// None means no answer could be reached: the header could not be read, or codes were found but the
// key to look them up is missing. An unreadable tag, in contrast, is an answer about the file
// itself.
std::optional<TagState> tagged(const HeaderReader& read, const Tagging& tagging, const Provenance& provenance,
                               const TagCandidate& candidate, Container container) {
    // With no prefix there is nothing to look for, so the file is not even opened.
    if (!tagging.prefix) return TagState::untagged();
    const std::string_view prefix = *tagging.prefix;
    const auto header = read(candidate.path, container);
    if (!header) return std::nullopt;

    Original original = provenance.original;
    // An original given by the caller is used as it is; only `NotLooked` is resolved here. Without
    // a ledger snapshot it becomes `Unknown`, which later turns any codes found into an unclear
    // reading.
    if (original.is == Original::Is::NotLooked) {
        if (!provenance.snapshot) {
            original = Original{Original::Is::Unknown, {}};
        } else {
            const std::string& native = candidate.path.native();
            const std::string path_text =
                text::utf8::lossy(std::span(reinterpret_cast<const std::uint8_t*>(native.data()), native.size()));
            std::optional<std::span<const std::uint8_t>> jpeg;
            // Only a JPEG capture is handed to the lookup; for the other kinds of header `jpeg`
            // stays empty.
            if (const auto* current = std::get_if<tag::Jpeg>(&*header)) jpeg = std::span(current->bytes);
            original = provenance.snapshot->original(path_text, candidate.size, candidate.modified_ms, jpeg);
        }
    }

    Carried reading;
    // A saved original takes precedence over what the file holds now, even when the present header
    // is Nothing.
    if (original.is == Original::Is::Saved) {
        const std::span<const std::uint8_t> saved(original.saved);
        reading =
            is_saved_png(saved) ? carried::in_png(saved.subspan(8), prefix) : carried::in_jpeg_header(saved, prefix);
    } else {
        if (const auto* jpeg = std::get_if<tag::Jpeg>(&*header)) {
            reading = carried::in_jpeg_header(jpeg->bytes, prefix);
        } else if (const auto* png_header = std::get_if<tag::Png>(&*header)) {
            reading = carried::in_png(png_header->bytes, prefix);
        } else if (const auto* raw = std::get_if<tag::Raw>(&*header)) {
            reading = carried::weigh(raw->fields ? &*raw->fields : nullptr, std::nullopt, prefix);
        } else {
            return TagState::unreadable();
        }
        // Codes that a write of this application may have put there, with no
        // original to read instead, cannot be trusted as the file's own.
        if (original.is == Original::Is::Unknown && reading.kind == Carried::Kind::Codes) reading = Carried::unclear();
    }
    if (reading.kind == Carried::Kind::Unreadable) return TagState::unreadable();
    // Codes are present but locked away, so no state is returned, where `answer` would say
    // unresolved. A reading of nothing still goes on to become untagged, since that needs no book.
    if (tagging.key_missing && (reading.kind == Carried::Kind::Codes || reading.kind == Carried::Kind::Unclear))
        return std::nullopt;
    return tagging.answer(reading);
}

}  // namespace zev::photo
