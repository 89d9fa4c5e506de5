/*
 * Turns the bytes of a journal into records, a tear position, a header and a list of issues, and
 * offers smaller passes over the same lines. replay and scan_lines put a line through split_lines,
 * verified_body and read_record in that order; replay carries on past a bad line to learn the
 * largest seq, while scan_lines stops there and record_lines builds on it. upgrade_framing
 * rewrites the first line and copies the rest. No state is kept between calls.
 */
#include "core/journal/replay.hpp"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/text/utf8.hpp"
#include "core/support/try.hpp"
#include "core/saturating/saturating.hpp"

namespace zev::journal {

namespace {

// Line numbers are reported in 32 bits, so this is the last one that can be given.
constexpr std::uint32_t u32_max = std::numeric_limits<std::uint32_t>::max();

// Points into the record, so the result lives no longer than `r`. A header gives null although it
// carries a device_id, so headers must be sorted out before the result is dereferenced.
const DeviceId* device_of(const Record& r) {
    if (const auto* e = r.get<event::LogEvent>()) return &e->device_id;
    if (const auto* s = r.get<clock::ClockSample>()) return &s->device_id;
    if (const auto* m = r.get<clock::CalibrationMark>()) return &m->device_id;
    if (const auto* l = r.get<RosterLoad>()) return &l->device_id;
    if (const auto* s = r.get<StudioResolution>()) return &s->device_id;
    return nullptr;
}

}  // namespace

bool readable_claim(const FramingClaim& claim) {
    return claim.format == journal_format && claim.version >= 3 && claim.version <= 5;
}

// A text search and not a JSON parse, so it works on half a line too: `{"seq": 41,"wa` gives 41.
std::optional<std::uint64_t> largest_seq_mentioned(std::string_view bytes) {
    constexpr std::string_view key = "\"seq\"";
    std::optional<std::uint64_t> largest;
    // Resumes one byte past the last hit, whatever followed it, so a key without a colon or number
    // doesn't end the search.
    for (std::size_t at = bytes.find(key); at != std::string_view::npos; at = bytes.find(key, at + 1)) {
        std::size_t i = at + key.size();
        auto skip_blanks = [&] {
            while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n'))
                ++i;
        };
        skip_blanks();
        if (i >= bytes.size() || bytes[i] != ':') continue;
        ++i;
        skip_blanks();
        std::uint64_t value = 0;
        bool digits = false;
        bool overflow = false;
        for (; i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9'; ++i) {
            digits = true;
            // The flag sticks once set, so a wrapped value is never used. 18446744073709551616
            // gets as far as 1844674407370955161; times ten still fits, and adding the 6
            // overflows.
            overflow = overflow || __builtin_mul_overflow(value, 10u, &value) ||
                       __builtin_add_overflow(value, static_cast<std::uint64_t>(bytes[i] - '0'), &value);
        }
        // Without the digits test, `"seq":null` or `"seq":-1` would count as 0. A written 0 does
        // count.
        if (digits && !overflow) largest = std::max(largest.value_or(0), value);
    }
    return largest;
}

std::uint64_t Replay::recovered_through() const {
    std::uint64_t through = 0;
    for (const auto& r : records)
        if (const auto* e = r.get<event::LogEvent>()) through = std::max(through, e->seq);
    return through;
}

std::vector<event::LogEvent> Replay::events() const {
    std::vector<event::LogEvent> out;
    for (const auto& r : records)
        if (const auto* e = r.get<event::LogEvent>()) out.push_back(*e);
    return out;
}

Replay replay(std::string_view file) {
    Replay out;
    const std::vector<Line> lines = split_lines(file);
    const std::uint32_t line_count = sat::u32(lines.size());
    std::optional<std::pair<JobId, DeviceId>> first_header;

    // Runs to the last line even after a tear, because later events can still raise high_water and
    // a later header still settles whose events count.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        const std::uint32_t number = sat::u32(i + 1);
        std::optional<Record> record;
        std::optional<LineFault> fault;
        auto body = verified_body(line);
        if (body) {
            // Probed apart from read_record, so a first line that makes no readable record can
            // still say what it claims to be.
            if (i == 0) out.claim = probe_framing(*body);
            auto read = read_record(*body);
            if (read)
                record = std::move(*read);
            else
                fault = read.error();
        } else {
            fault = body.error();
        }
        if (i == 0 && !out.claim && text::utf8::valid(line.bytes)) {
            // A first line written as plain JSON, without checksum and TAB,
            // still says what it claims to be.
            std::string_view raw = line.bytes;
            if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
            // A TAB marks a line that was tried as a framed one. If its checksum failed, it must
            // not get to claim anything by this route.
            if (raw.find('\t') == std::string_view::npos) out.claim = probe_framing(raw);
        }
        if (fault && !out.tear) out.tear = Tear{line.offset, number, line_count - number + 1, *fault};
        if (!record) continue;
        if (const auto* h = record->get<Header>()) {
            // Kept apart from out.header, since this one may stand on a later line or after the
            // tear.
            if (!first_header) first_header.emplace(h->job_id, h->device_id);
        } else if (const auto* e = record->get<event::LogEvent>()) {
            if (!first_header || (e->job_id == first_header->first && e->device_id == first_header->second))
                out.high_water = std::max(out.high_water.value_or(0), e->seq);
        }
        // Moves the record away, so it has to come last: `h` and `e` above point into it.
        if (!out.tear) out.records.push_back(std::move(*record));
    }

    // A claim of another format or version gets its own issue below, so a file without any header
    // record isn't reported as lacking one on top of that.
    const bool acceptable = !out.claim || readable_claim(*out.claim);
    auto first = std::find_if(out.records.begin(), out.records.end(), [](const Record& r) { return r.get<Header>(); });
    // With no records begin equals end; the second test keeps that case from being dereferenced.
    if (first == out.records.begin() && first != out.records.end()) {
        out.header = *first->get<Header>();
    } else if (first != out.records.end()) {
        const auto index = static_cast<std::size_t>(first - out.records.begin());
        std::optional<std::uint32_t> line;
        if (index + 1 <= u32_max) line = static_cast<std::uint32_t>(index + 1);
        out.issues.push_back(JournalIssue{JournalIssue::HeaderMissing{line}});
    } else if (acceptable) {
        out.issues.push_back(JournalIssue{JournalIssue::HeaderMissing{std::nullopt}});
    }
    if (out.claim) {
        if (out.claim->format != journal_format)
            out.issues.push_back(JournalIssue{JournalIssue::ForeignFormat{out.claim->format}});
        if (out.claim->version < 3 || out.claim->version > 5)
            out.issues.push_back(JournalIssue{JournalIssue::FramingVersion{out.claim->version}});
    }
    if (out.header) {
        const Header& header = *out.header;
        // Records are the file's first lines one for one, so index i is line i + 1, and the bound
        // keeps that sum within 32 bits.
        for (std::size_t i = 0; i < out.records.size() && i < u32_max; ++i) {
            const Record& r = out.records[i];
            const auto number = static_cast<std::uint32_t>(i + 1);
            // Has to precede the dereference below, as device_of gives null for a header.
            if (r.get<Header>()) continue;
            const DeviceId* device = device_of(r);
            bool foreign = *device != header.device_id;
            if (const auto* e = r.get<event::LogEvent>()) foreign = foreign || e->job_id != header.job_id;
            if (foreign) {
                out.issues.push_back(JournalIssue{JournalIssue::ForeignRecord{number}});
            } else if (const auto* s = r.get<StudioResolution>(); s && s->studio_id != header.studio_id) {
                out.issues.push_back(
                    JournalIssue{JournalIssue::StudioMismatch{number, header.studio_id, s->studio_id}});
            }
        }
    }
    return out;
}

std::size_t records_within(const Replay& replayed, std::string_view file, std::uint64_t length) {
    // The records are the file's first lines, one each; the prefix holds as
    // many whole lines as LFs.
    const std::string_view prefix =
        file.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(length, file.size())));
    const auto whole_lines = static_cast<std::size_t>(std::count(prefix.begin(), prefix.end(), '\n'));
    // LFs go on after a tear or in a trailing blank line, so two records and three LFs give 2.
    return std::min(replayed.records.size(), whole_lines);
}

std::vector<ScannedLine> scan_lines(std::string_view file) {
    std::vector<ScannedLine> out;
    for (const Line& line : split_lines(file)) {
        auto body = verified_body(line);
        // Ends where replay's records end, so both keep the same lines.
        if (!body) break;
        auto record = read_record(*body);
        if (!record) break;
        std::optional<std::uint64_t> seq;
        if (const auto* e = record->get<event::LogEvent>()) seq = e->seq;
        // verified_body refuses a line without its LF, so the added byte exists. The size still
        // includes a CR if the line had one.
        out.push_back(ScannedLine{seq, line.offset, line.bytes.size() + 1});
    }
    return out;
}

std::vector<std::string_view> record_lines(std::string_view file) {
    const auto good = scan_lines(file);
    std::vector<std::string_view> out;
    if (good.size() < 2) return out;
    const std::string_view first = file.substr(good[0].offset, good[0].length);
    for (std::size_t i = 1; i < good.size(); ++i) {
        std::string_view line = file.substr(good[i].offset, good[i].length);
        // Compares all bytes, so a header that differs from the first in a single byte is kept.
        if (line != first) out.push_back(line);
    }
    return out;
}

std::expected<std::string, JournalError> upgrade_framing(std::string_view file) {
    const auto lines = split_lines(file);
    if (lines.empty()) return std::unexpected(JournalError{JournalError::FirstLineNotHeader{}});
    auto body = verified_body(lines[0]);
    if (!body || !probe_framing(*body)) return std::unexpected(JournalError{JournalError::FirstLineNotHeader{}});
    // nlohmann::json keeps object members in a std::map: ascending key bytes.
    nlohmann::json header;
    try {
        header = nlohmann::json::parse(*body);
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(JournalError{JournalError::WouldNotSerialize{e.what()}});
    }
    if (!header.is_object()) return std::unexpected(JournalError{JournalError::FirstLineNotHeader{}});
    header["version"] = written_framing_version;
    std::string rewritten;
    try {
        // Indent -1 writes one compact line, as framing refuses line breaks. The strict handler
        // throws on text that isn't UTF-8, and the catch makes that an error value.
        rewritten = header.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(JournalError{JournalError::WouldNotSerialize{e.what()}});
    }
    auto framed = ZEV_TRY(frame(rewritten));
    // The first byte after the first line's LF. For a one-line file it equals the file's size,
    // where substr still gives an empty view.
    const std::size_t rest = lines[0].offset + lines[0].bytes.size() + 1;
    framed.append(file.substr(rest));
    return framed;
}

}  // namespace zev::journal
