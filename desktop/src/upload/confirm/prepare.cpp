/*
 * Turns what a plan delivers into a prepared upload for one album scheme. The delivered parts,
 * passwords, rules and two callbacks are gathered into one set of inputs, on which the provider's
 * confirm decides; its refusals are translated into NotConfirmed. Only once the upload is
 * confirmed are the scan file and source paths read, to find the file behind each frame.
 */
#include "desktop/src/upload/confirm/prepare.hpp"

#include "core/unicode/unicode.hpp"
#include "core/text/utf8.hpp"
#include "desktop/src/scan/sources.hpp"
#include "provider/confirm.hpp"

namespace zev::upload::confirm {

namespace {

// The folder's last name when it is an ordinary, non-blank name.
std::optional<std::string> folder_name(const std::filesystem::path& folder) {
    // The last component is empty for a path ending in a slash, so /photos/spring gives "spring"
    // and /photos/spring/ gives no name.
    const std::filesystem::path last = folder.filename();
    if (last.empty() || last == "." || last == "..") return std::nullopt;
    std::string name = text::utf8::lossy(last.native());
    if (unicode::is_blank(name)) return std::nullopt;
    return name;
}

// Keeps the order of `people` and one entry for each; someone without a known name appears by
// their id number.
std::vector<std::string> named(const std::vector<SubjectId>& people, const Delivered& delivered) {
    std::vector<std::string> out;
    for (SubjectId id : people) {
        auto name = delivered.names.find(id);
        out.push_back(name != delivered.names.end() ? name->second : std::to_string(id.value));
    }
    return out;
}

}  // namespace

std::expected<Prepared, NotConfirmed> prepared(JobId job, const Delivered& delivered, const Survey& survey,
                                               std::span<const provider::JobPassword> passwords,
                                               std::vector<std::string> scheme, const ledger::Record& record,
                                               const Platform& platform) {
    const auto name = folder_name(delivered.folder);
    if (!name) return std::unexpected(NotConfirmed{NotConfirmed::Unusable{}});
    const std::vector<roster::Listed> listing = roster::Listed::everyone(delivered.subjects, {});

    provider::ConfirmInputs in;
    in.job = delivered.job;
    // The first scheme has no earlier upload to go by, so the requested job stands in; later
    // schemes pass the job of the first upload prepared.
    in.surveyed = survey.prepared.empty() ? job : survey.prepared.front().upload.job;
    in.deliveries = delivered.deliveries;
    in.group_photos = delivered.group_photos;
    in.subjects = delivered.subjects;
    in.dimensions = delivered.dimensions;
    in.listing = listing;
    in.photo_fields = platform.group_photo_fields;
    // value() throws if try_from refuses this fixed name.
    in.scope_field = DimensionField::try_from("Institution").value();
    in.passwords = passwords;
    in.scheme = std::move(scheme);
    in.rules = platform.rules;
    in.folder_name = *name;
    // This callback and the next capture locals and parameters by reference, so `in` must not be
    // used after this call returns. A frame without a scan row has no kind, which differs from the
    // kind `other`.
    in.kind_of = [&](std::string_view frame) -> std::optional<provider::RowKind> {
        auto row = delivered.rows.find(std::string(frame));
        if (row == delivered.rows.end()) return std::nullopt;
        switch (row->second.container) {
            case photo::Container::jpeg:
                return provider::RowKind::jpeg;
            case photo::Container::png:
                return provider::RowKind::png;
            default:
                return provider::RowKind::other;
        }
    };
    in.highest_place = [&](std::string_view album) { return record.highest_place(album); };
    auto upload = provider::ConfirmedUpload::confirm(in);
    if (!upload) {
        const provider::UploadRefusal& refusal = upload.error();
        switch (refusal.kind) {
            case provider::UploadRefusal::Kind::another_job:
                return std::unexpected(NotConfirmed{NotConfirmed::OtherJob{}});
            case provider::UploadRefusal::Kind::blank_name:
                return std::unexpected(NotConfirmed{NotConfirmed::Unusable{}});
            // Leaves the switch because this refusal alone carries details, gathered below.
            case provider::UploadRefusal::Kind::unsettled:
                break;
        }
        NotConfirmed::Unsettled unsettled;
        unsettled.frames.assign(refusal.unsettled.begin(), refusal.unsettled.end());
        // Without people in the refusal, the three name lists stay empty and only the frames are
        // reported.
        if (refusal.people) {
            unsettled.without = named(refusal.people->without_password, delivered);
            unsettled.several = named(refusal.people->several_passwords, delivered);
            unsettled.names = named(refusal.people->not_in_names, delivered);
        }
        return std::unexpected(NotConfirmed{std::move(unsettled)});
    }

    const scan_dir::ScanDir dir = scan_dir::ScanDir::at(delivered.scan_dir);
    const auto scan_file = scan::disk::read_scan_file(dir);
    if (!scan_file) return std::unexpected(NotConfirmed{NotConfirmed::Unusable{}});
    auto paths = scan::sources::Paths::read(dir, *scan_file);
    // Unreadable paths are tolerated only for an upload without frames, since the loop below
    // dereferences `paths` for each frame.
    if (!paths && !upload->frames.empty()) return std::unexpected(NotConfirmed{NotConfirmed::Unusable{}});
    Prepared out;
    for (const provider::UploadFrame& frame : upload->frames) {
        auto path = paths->path(frame.photo);
        // One photo without a path refuses the whole upload, so a Prepared has a path for every
        // frame.
        if (!path) return std::unexpected(NotConfirmed{NotConfirmed::Unusable{}});
        out.paths.insert_or_assign(frame.photo, std::move(*path));
    }
    out.folder = delivered.folder;
    // Moved only now, because the loop above still reads the upload's frames.
    out.upload = std::move(*upload);
    out.usage = delivered.usage;
    return out;
}

}  // namespace zev::upload::confirm
