/*
 * Turns a job's plan into the list of frames to upload, or into a refusal that says what stands in
 * the way. Deliveries and group photos are first merged into one map by photo name; each photo is
 * then checked against the listing, the passwords and the scan rows, and given its album and
 * place. Differing job ids and blank names return at once, while unsettled photos and people are
 * gathered to the end so that one refusal carries them together.
 */
#include "provider/confirm.hpp"

#include <map>
#include <set>

#include "core/unicode/unicode.hpp"
#include "core/match/album.hpp"

namespace zev::provider {

namespace {

struct Frame {
    std::set<SubjectId> subjects;
    bool group = false;
    matching::AlbumChoice album;
};

UploadRefusal blank_name() {
    UploadRefusal r;
    r.kind = UploadRefusal::Kind::blank_name;
    return r;
}

}  // namespace

std::expected<ConfirmedUpload, UploadRefusal> confirm_upload(const ConfirmInputs& in) {
    if (in.job != in.surveyed) {
        UploadRefusal r;
        r.kind = UploadRefusal::Kind::another_job;
        r.delivered = in.job;
        r.surveyed = in.surveyed;
        return std::unexpected(r);
    }
    ConfirmedUpload upload;
    upload.job = in.job;
    upload.scheme = in.scheme;
    upload.one_album = in.rules.stored_name(in.folder_name);
    if (unicode::is_blank(upload.one_album)) return std::unexpected(blank_name());

    matching::AlbumScheme scheme;
    // With no fields `scheme.value` keeps its default, and a photo that gets no album of its own
    // falls back to `upload.one_album` below.
    if (!in.scheme.empty()) scheme.value = matching::FieldScheme{in.rules, in.scheme};
    const auto frame_albums = matching::frame_albums(scheme, in.deliveries, in.subjects);
    const roster::GroupRoster roster{in.listing, in.dimensions, in.photo_fields, in.job, in.scope_field};
    const auto group_albums = matching::group_albums(scheme, in.group_photos, roster, in.subjects);

    // Every photo by its name (the photo-id order), with the subjects it is filed under.
    std::map<std::string, Frame> frames;
    for (const matching::Delivery& d : in.deliveries) {
        Frame& f = frames[d.frame];
        f.subjects.insert(d.subject);
        if (auto a = frame_albums.find(d.frame); a != frame_albums.end()) f.album = a->second;
    }
    for (const matching::GroupPhoto& g : in.group_photos) {
        Frame& f = frames[g.frame];
        f.group = true;
        // A photo that is both a delivery and a group photo takes the group album when there is
        // one, because this loop runs second and overwrites.
        if (auto a = group_albums.find(g.frame); a != group_albums.end()) f.album = a->second;
        auto identity = roster.resolve(g.group);
        if (!identity) continue;
        for (const roster::Listed& row : in.listing) {
            for (const roster::GroupPhotoField& field : in.photo_fields) {
                if (field.field != identity->field) continue;
                auto held = roster.group_of(row, field);
                // A group photo is filed under each listed person whose group in that field equals
                // the photo's; rows without an issued id add nobody.
                if (held && *held == *identity) {
                    if (auto id = row.issued_id()) f.subjects.insert(*id);
                }
            }
        }
    }

    // Each subject's active passwords, and who is on the listing.
    std::map<SubjectId, std::vector<PasswordId>> active;
    for (const JobPassword& p : in.passwords)
        if (p.active && p.subject) active[*p.subject].push_back(p.id);
    std::set<SubjectId> listed;
    for (const roster::Listed& row : in.listing)
        if (auto id = row.issued_id()) listed.insert(*id);

    UploadRefusal::People people;
    std::set<SubjectId> judged;
    std::set<std::string> unsettled;
    std::map<std::string, std::uint32_t> next_place;  // by album name in lower case
    for (auto& [name, frame] : frames) {
        std::vector<PasswordId> passwords;
        for (SubjectId subject : frame.subjects) {
            // `judged` keeps a person who appears in several photos from being reported more than
            // once; their password is still added to each of those photos.
            const bool first_time = judged.insert(subject).second;
            if (!listed.contains(subject)) {
                if (first_time) people.not_in_names.push_back(subject);
                continue;
            }
            auto codes = active.find(subject);
            const std::size_t count = codes == active.end() ? 0 : codes->second.size();
            if (count == 1) {
                passwords.push_back(codes->second.front());
            } else if (first_time) {
                (count == 0 ? people.without_password : people.several_passwords).push_back(subject);
            }
        }
        // The subjects are judged before this point, so a photo without a scan row, or a raw file,
        // still reports its people.
        const std::optional<RowKind> kind = in.kind_of(name);
        if (!kind) {
            unsettled.insert(name);
            continue;
        }
        if (*kind == RowKind::other) {
            upload.raws.insert(name);
            continue;
        }
        if (frame.album && unicode::is_blank(*frame.album)) return std::unexpected(blank_name());
        const std::string& album = frame.album ? *frame.album : upload.one_album;
        // The key is in lower case so that "Class A" and "class a" share one run of places. If
        // `highest_place` answers 7, the first photo gets 8 and the next 9, in photo name order;
        // the record is asked once per key.
        const std::string key = unicode::lowercase(album);
        auto [place, added] = next_place.try_emplace(key, 0);
        if (added) place->second = in.highest_place(album);
        if (place->second < UINT32_MAX) place->second += 1;
        UploadFrame out;
        out.photo = name;
        out.album = frame.album;
        out.kind = frame.group ? PhotoKind::group : PhotoKind::individual;
        out.format = *kind == RowKind::png ? PhotoFormat::png : PhotoFormat::jpeg;
        out.passwords = std::move(passwords);
        out.order = place->second;
        upload.frames.push_back(std::move(out));
    }
    const bool people_unsettled =
        !people.without_password.empty() || !people.several_passwords.empty() || !people.not_in_names.empty();
    if (!unsettled.empty() || people_unsettled) {
        UploadRefusal r;
        r.kind = UploadRefusal::Kind::unsettled;
        r.unsettled = std::move(unsettled);
        if (people_unsettled) r.people = std::move(people);
        return std::unexpected(r);
    }
    return upload;
}

std::expected<ConfirmedUpload, UploadRefusal> ConfirmedUpload::confirm(const ConfirmInputs& in) {
    return confirm_upload(in);
}

}  // namespace zev::provider
