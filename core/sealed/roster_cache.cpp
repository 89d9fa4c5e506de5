/*
 * Seals a roster with its account, job and pull time into one file text, and opens such text
 * again. Sealing builds the readable preamble and the JSON body here and leaves encryption to the
 * shared envelope code; opening lets that code check and decrypt first, and only then turns the
 * body into a roster. The wire writers and readers must agree on member names and on what null or
 * a missing member means. A separate path reads the preamble alone and needs no key.
 */
#include "core/sealed/roster_cache.hpp"

#include <fmt/format.h>

#include <array>

#include "core/sealed/ingest_issue.hpp"
#include "core/support/try.hpp"

namespace zev::sealed::roster_cache {

namespace {

// The rules below keep a span over this array, so it needs static storage. A version added here
// passes the probe and goes on to read_preamble and the body readers, which must then cope with
// it.
constexpr std::array<std::uint32_t, 1> read_versions{version};
constexpr sealed::EnvelopeRules rules{format_word, read_versions, /*empty_body_is_no_preamble_line=*/false};
constexpr std::array<std::string_view, 8> preamble_keys{"format", "version",  "account",      "job",
                                                        "studio", "subjects", "pulled_at_ms", "nonce"};

// Serves two callers: open passes refuse, while preamble passes ignore when the file claims
// another version. The known keys are held to the same types either way.
json::Result<Preamble> read_preamble(std::string_view line, json::UnknownKeys unknown) {
    return json::read_document(line, [unknown](const json::Value& v) -> json::Result<Preamble> {
        auto record = ZEV_TRY(json::Record::open(v, "Preamble", preamble_keys, unknown));
        Preamble p;
        p.format = ZEV_TRY(record.required("format", json::read_string));
        p.version = ZEV_TRY(record.required("version", json::read_u32));
        p.account = ZEV_TRY(record.required("account", json::read_string));
        p.job = ZEV_TRY(record.required("job", read_job_id));
        p.studio = ZEV_TRY(record.optional("studio", read_studio_id));
        p.subjects = ZEV_TRY(record.required("subjects", json::read_u32));
        p.pulled_at_ms = ZEV_TRY(record.required("pulled_at_ms", json::read_i64));
        p.nonce = ZEV_TRY(record.required("nonce", json::read_string));
        return p;
    });
}

json::Result<Group> read_wire_group(const json::Value& v) {
    auto record = ZEV_TRY(json::Record::open(v, "WireGroup", {"field", "value"}));
    Group group;
    group.field = ZEV_TRY(record.required("field", json::read_string));
    group.value = ZEV_TRY(record.required("value", json::read_string));
    return group;
}

json::Result<roster::Subject> read_wire_subject(const json::Value& v) {
    auto record = ZEV_TRY(json::Record::open(v, "WireSubject", {"id", "given_name", "family_name", "groups"}));
    roster::Subject subject;
    subject.id = ZEV_TRY(record.required("id", read_subject_id));
    subject.given_name = ZEV_TRY(record.required("given_name", json::read_string));
    subject.family_name = ZEV_TRY(record.required("family_name", json::read_string));
    subject.groups =
        ZEV_TRY(record.required("groups", [](const json::Value& a) { return json::read_array(a, read_wire_group); }));
    return subject;
}

json::Result<roster::GroupDimension> read_wire_dimension(const json::Value& v) {
    auto record = ZEV_TRY(json::Record::open(v, "WireDimension", {"field", "column", "values"}));
    roster::GroupDimension dimension;
    dimension.field = ZEV_TRY(record.required("field", json::read_string));
    dimension.column = ZEV_TRY(record.optional("column", json::read_u64));
    dimension.values =
        ZEV_TRY(record.required("values", [](const json::Value& a) { return json::read_array(a, json::read_string); }));
    return dimension;
}

json::Result<roster::Capabilities> read_wire_capabilities(const json::Value& v) {
    auto record = ZEV_TRY(
        json::Record::open(v, "WireCapabilities",
                           {"pull_roster", "requires_column_mapping", "list_jobs", "create_subject",
                            "creation_makes_findable", "edit_subject", "attest_actor", "max_subjects_per_image"}));
    roster::Capabilities c;
    c.pull_roster = ZEV_TRY(record.required("pull_roster", json::read_bool));
    c.requires_column_mapping = ZEV_TRY(record.required("requires_column_mapping", json::read_bool));
    c.list_jobs = ZEV_TRY(record.required("list_jobs", json::read_bool));
    c.create_subject = ZEV_TRY(record.required("create_subject", json::read_bool));
    c.creation_makes_findable = ZEV_TRY(record.required("creation_makes_findable", json::read_bool));
    // A body without this member reads as false, which pairs with write_capabilities leaving it
    // out when false. The other flags are required, so a body lacking one is refused.
    c.edit_subject = ZEV_TRY(record.or_default("edit_subject", json::read_bool, false));
    c.attest_actor = ZEV_TRY(record.required("attest_actor", json::read_bool));
    c.max_subjects_per_image = ZEV_TRY(record.optional("max_subjects_per_image", json::read_u32));
    return c;
}

json::Out write_capabilities(const roster::Capabilities& c) {
    json::Out out = json::Out::object();
    out["pull_roster"] = c.pull_roster;
    out["requires_column_mapping"] = c.requires_column_mapping;
    out["list_jobs"] = c.list_jobs;
    out["create_subject"] = c.create_subject;
    out["creation_makes_findable"] = c.creation_makes_findable;
    if (c.edit_subject) out["edit_subject"] = true;
    out["attest_actor"] = c.attest_actor;
    out["max_subjects_per_image"] =
        c.max_subjects_per_image ? json::Out(*c.max_subjects_per_image) : json::Out(nullptr);
    return out;
}

}  // namespace

std::string OpenError::message() const {
    // The fault words hold string_views, so this text must outlive the call; being static, it is
    // also built just once.
    static const std::string reads = std::to_string(roster_cache::version);
    return sealed::message(fault_, {"the roster cache", "the sealed roster", format_word, reads});
}

// Builds the body from the inside out: groups into each subject, values into each dimension, then
// the finished parts into the body. Empty lists are written as empty arrays, because
// read_wire_roster requires all four members.
json::Out write_wire_roster(const roster::Roster& roster) {
    json::Out subjects = json::Out::array();
    for (const roster::Subject& s : roster.subjects) {
        json::Out subject = json::Out::object();
        subject["id"] = s.id.value;
        subject["given_name"] = s.given_name;
        subject["family_name"] = s.family_name;
        json::Out groups = json::Out::array();
        for (const Group& g : s.groups) {
            json::Out group = json::Out::object();
            group["field"] = g.field;
            group["value"] = g.value;
            groups.push_back(std::move(group));
        }
        subject["groups"] = std::move(groups);
        subjects.push_back(std::move(subject));
    }
    json::Out dimensions = json::Out::array();
    for (const roster::GroupDimension& d : roster.dimensions) {
        json::Out dimension = json::Out::object();
        dimension["field"] = d.field;
        dimension["column"] = d.column ? json::Out(*d.column) : json::Out(nullptr);
        json::Out values = json::Out::array();
        for (const std::string& value : d.values) values.push_back(value);
        dimension["values"] = std::move(values);
        dimensions.push_back(std::move(dimension));
    }
    json::Out issues = json::Out::array();
    for (const roster::IngestIssue& issue : roster.issues) issues.push_back(write_wire_issue(issue));
    json::Out body = json::Out::object();
    body["subjects"] = std::move(subjects);
    body["dimensions"] = std::move(dimensions);
    body["capabilities"] = write_capabilities(roster.capabilities);
    body["issues"] = std::move(issues);
    return body;
}

json::Result<roster::Roster> read_wire_roster(const json::Value& v) {
    auto record = ZEV_TRY(json::Record::open(v, "WireRoster", {"subjects", "dimensions", "capabilities", "issues"}));
    roster::Roster roster;
    roster.subjects = ZEV_TRY(
        record.required("subjects", [](const json::Value& a) { return json::read_array(a, read_wire_subject); }));
    roster.dimensions = ZEV_TRY(
        record.required("dimensions", [](const json::Value& a) { return json::read_array(a, read_wire_dimension); }));
    roster.capabilities = ZEV_TRY(record.required("capabilities", read_wire_capabilities));
    roster.issues =
        ZEV_TRY(record.required("issues", [](const json::Value& a) { return json::read_array(a, read_wire_issue); }));
    return roster;
}

std::expected<std::string, SealError> seal(const SealingKey& key, const Nonce& nonce, const CachedRoster& roster) {
    // The key and nonce are refused before any work on the roster.
    if (key.all_zero()) return std::unexpected(SealError::key_all_zero());
    // The shared seal tests both again, but only once its arguments exist, and those take a digest
    // and a full copy of the roster as JSON.
    if (sealed::all_zero(nonce)) return std::unexpected(SealError::nonce_all_zero());
    json::Out preamble = json::Out::object();
    preamble["format"] = format_word;
    preamble["version"] = version;
    preamble["account"] = roster.account;
    preamble["job"] = roster.job.value;
    preamble["studio"] = roster.studio ? json::Out(roster.studio->value) : json::Out(nullptr);
    // Taken from the roster being sealed, so the readable count comes from the same data as the
    // body.
    preamble["subjects"] = roster.roster.digest().subjects;
    preamble["pulled_at_ms"] = roster.pulled_at_ms;
    return sealed::seal(key, nonce, std::move(preamble), write_wire_roster(roster.roster));
}

std::expected<CachedRoster, OpenError> open(const SealingKey& key, std::string_view account, JobId job,
                                            std::string_view file) {
    auto opened = sealed::open<Preamble>(key, account, job, file, rules, [](std::uint32_t, std::string_view line) {
        return read_preamble(line, json::UnknownKeys::refuse);
    });
    if (!opened) return std::unexpected(OpenError(std::move(opened).error()));
    // Reached only after the body has authenticated, so a refusal here concerns a body sealed
    // under this key that does not have the roster's shape.
    auto roster = read_wire_roster(opened->body);
    if (!roster) return std::unexpected(OpenError(sealed::body_fault(roster.error(), opened->body_end)));
    Preamble& p = opened->preamble;
    // The account and job come from the preamble, which the shared steps have already matched
    // against the ones asked for.
    return CachedRoster{std::move(p.account), p.job, p.studio, p.pulled_at_ms, std::move(*roster)};
}

std::optional<Preamble> preamble(std::string_view file) {
    std::size_t line_end = file.find('\n');
    if (line_end == std::string_view::npos) return std::nullopt;
    std::string_view line = file.substr(0, line_end);
    auto envelope = sealed::read_envelope(line);
    if (!envelope || envelope->format != format_word) return std::nullopt;
    // A file claiming the current version may have no unknown key, while another version may carry
    // more. With 3 as the current version, a version 4 file with one extra key still answers if
    // the known keys read as usual, but a version 3 file with that key gives nullopt.
    auto read =
        read_preamble(line, envelope->version == version ? json::UnknownKeys::refuse : json::UnknownKeys::ignore);
    if (!read) return std::nullopt;
    return std::move(*read);
}

std::expected<Nonce, std::string> decode_nonce(std::string_view text) { return sealed::decode_nonce(text); }

}  // namespace zev::sealed::roster_cache
