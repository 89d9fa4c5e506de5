/*
 * Encodes, decodes and compares lists of jobs for the plain jobs cache file. Decoding goes over
 * the text twice, first for the few members that say what the file is and then for the whole
 * document, so a file in another format or version is named as such before its jobs are looked at.
 */
#include "core/sealed/jobs_cache.hpp"

#include <map>

#include "core/json/strict.hpp"
#include "core/support/try.hpp"

namespace zev::sealed::jobs_cache {

namespace {

struct Preamble {
    std::string format;
    std::uint32_t version = 0;
    std::optional<std::uint64_t> revision;
};

json::Result<Preamble> read_preamble(std::string_view text) {
    return json::read_document(text, [](const json::Value& v) -> json::Result<Preamble> {
        auto record = ZEV_TRY(json::Record::open(v, "Preamble", {"format", "version", "revision"}));
        Preamble p;
        p.format = ZEV_TRY(record.required("format", json::read_string));
        p.version = ZEV_TRY(record.required("version", json::read_u32));
        // Optional so that a file without a revision still gets as far as the format and version
        // checks; decode then refuses it as unreadable, because the full read requires the member.
        p.revision = ZEV_TRY(record.optional("revision", json::read_u64));
        return p;
    });
}

json::Result<HeldJobs> read_document(std::string_view text) {
    return json::read_document(text, [](const json::Value& v) -> json::Result<HeldJobs> {
        auto record =
            ZEV_TRY(json::Record::open(v, "Document", {"format", "version", "revision", "pulled_at_ms", "jobs"}));
        // Only presence and type matter here, since decode has already compared the values.
        ZEV_TRY(record.required("format", json::read_string));
        ZEV_TRY(record.required("version", json::read_u32));
        HeldJobs held;
        held.revision = ZEV_TRY(record.required("revision", json::read_u64));
        held.pulled_at_ms = ZEV_TRY(record.required("pulled_at_ms", json::read_i64));
        held.jobs =
            ZEV_TRY(record.required("jobs", [](const json::Value& a) { return json::read_array(a, read_job); }));
        return held;
    });
}

// The pointers lead into the caller's jobs, which must outlive the map. Assigning by id lets a
// later duplicate replace an earlier one, and the map's order is what makes the diff's lists
// ascend.
std::map<JobId, const Job*> index_by_id(std::span<const Job> jobs) {
    std::map<JobId, const Job*> index;
    for (const Job& job : jobs) index[job.id] = &job;
    return index;
}

}  // namespace

std::expected<std::string, std::string> encode(std::span<const Job> jobs, std::uint64_t revision,
                                               std::int64_t pulled_at_ms) {
    json::Out document = json::Out::object();
    document["format"] = format_word;
    document["version"] = version;
    document["revision"] = revision;
    document["pulled_at_ms"] = pulled_at_ms;
    json::Out list = json::Out::array();
    for (const Job& job : jobs) list.push_back(write_json(job));
    document["jobs"] = std::move(list);
    // The nlohmann writer throws by default on text that is not valid UTF-8, for one; callers get
    // that as a returned error instead of an exception.
    try {
        return json::write_pretty(document) + "\n";
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

std::expected<HeldJobs, JobsCacheFault> decode(std::string_view text) {
    auto preamble = read_preamble(text);
    if (!preamble) return std::unexpected(JobsCacheFault{JobsCacheFault::Kind::unreadable, preamble.error().message()});
    if (preamble->format != format_word)
        return std::unexpected(JobsCacheFault{JobsCacheFault::Kind::format, std::move(preamble->format)});
    if (preamble->version != version)
        return std::unexpected(JobsCacheFault{JobsCacheFault::Kind::version, {}, preamble->version});
    auto held = read_document(text);
    if (!held) return std::unexpected(JobsCacheFault{JobsCacheFault::Kind::unreadable, held.error().message()});
    return std::move(*held);
}

std::optional<std::uint64_t> claimed_revision(std::string_view text) {
    auto preamble = read_preamble(text);
    // A version 2 file with revision 7 answers 7 here, though decode refuses it.
    if (!preamble || preamble->format != format_word) return std::nullopt;
    return preamble->revision;
}

JobsDiff diff(std::span<const Job> stored, std::span<const Job> fresh) {
    // With stored ids 1, 2, 3 and fresh ids 2, 3, 4, where job 2 differs, added is 4, changed is 2
    // and removed is 1.
    auto stored_index = index_by_id(stored);
    auto fresh_index = index_by_id(fresh);
    JobsDiff out;
    for (const auto& [id, job] : fresh_index) {
        auto before = stored_index.find(id);
        if (before == stored_index.end())
            out.added.push_back(id);
        else if (!(*before->second == *job))
            out.changed.push_back(id);
    }
    for (const auto& [id, job] : stored_index)
        if (!fresh_index.contains(id)) out.removed.push_back(id);
    return out;
}

}  // namespace zev::sealed::jobs_cache
