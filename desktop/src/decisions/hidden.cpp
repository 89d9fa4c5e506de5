/*
 * Hides photos and shows them again by appending to the job's record, and reports which are hidden
 * or already sent. mark settles what concerns the whole program, namely the login, the job slot
 * and a running upload, and then lets mark_hidden check the photos and write. Failures travel as
 * refusal values, which to_wire turns into the words of the answer. The two queries answer with
 * nothing or zero instead of refusing.
 */
#include "desktop/src/decisions/hidden.hpp"

#include <algorithm>
#include <limits>
#include <set>

#include "desktop/src/scan/sources.hpp"
#include "desktop/src/scan/thumbnails.hpp"
#include "wire/records.hpp"

namespace zev::decisions {

namespace disk = scan::disk;
using scan::HiddenLine;
using scan::Index;
using scan::JobRecords;
using scan::Kept;
using scan::panic_text;
using scan::photo_ref;
using scan::PhotoRefDto;
using scan::Scans;
using scan::SlotHolder;
using scan::unreadable_of;
using scan::UploadLeft;

using scan_dir::ScanDir;

namespace {

using Word = HideRefusal::Word;

Hid refused(Word word) { return Hid{HideRefusal::of(word)}; }

}  // namespace

Hid mark_hidden(const ScanDir& dir, const std::vector<std::string>& photos, bool hidden, std::int64_t now_ms) {
    // Asked first, so a job without a scan file answers no_folder and not could_not_be_read.
    if (!disk::read_scan_file(dir)) return refused(Word::no_folder);
    const auto logical = disk::read_logical(dir);
    if (!logical) return refused(Word::could_not_be_read);
    const Index hidden_rows = logical->hidden();
    // Hiding accepts only photos now shown, and showing again only hidden ones. Hiding a photo
    // twice therefore refuses the second time with no_such_photo.
    const Index& candidates = hidden ? logical->visible : hidden_rows;
    for (const std::string& photo : photos) {
        if (!candidates.contains(photo)) {
            HideRefusal refusal = HideRefusal::of(Word::no_such_photo);
            refusal.photo = photo;
            return Hid{refusal};
        }
    }
    // Naming b, a, b gives two lines, a then b, and a count of 2.
    const std::set<std::string> distinct(photos.begin(), photos.end());
    std::vector<HiddenLine> lines;
    lines.reserve(distinct.size());
    for (const std::string& photo : distinct) lines.push_back(HiddenLine{photo, hidden, now_ms});
    // An empty list is done with a count of 0, and the record is not touched.
    if (lines.empty()) return Hid{std::uint32_t{0}};
    if (auto appended = disk::append_hidden(dir, lines); !appended) {
        HideRefusal refusal = HideRefusal::of(Word::could_not_be_kept);
        refusal.why = appended.error().message();
        return Hid{refusal};
    }
    // Clamped, because a plain cast of a larger count would wrap to a small number.
    return Hid{
        static_cast<std::uint32_t>(std::min<std::size_t>(lines.size(), std::numeric_limits<std::uint32_t>::max()))};
}

Hid mark(Scans& scans, const std::optional<std::string>& login, JobId job, const std::vector<std::string>& photos,
         bool hidden, std::int64_t now_ms, const JobRecords& records) {
    if (!login) return refused(Word::no_login);
    scans.settled();
    auto hides = scans.hold_hides();
    // Asked with the hides lock in hand, so this press cannot pass the check and then wait behind
    // another hide before it writes.
    if (auto holder = scans.holder_against(job)) {
        HideRefusal refusal = HideRefusal::of(Word::slot_held);
        refusal.by = *holder;
        return Hid{refusal};
    }
    // Anything thrown inside becomes a could_not_be_kept refusal, so the unlocking and the fault
    // note below run in that case too.
    Hid answer = [&] {
        try {
            const auto dir = ScanDir::of(scans.where().scans, *login, job);
            if (!dir) return refused(Word::no_folder);
            constexpr std::uint32_t most = std::numeric_limits<std::uint32_t>::max();
            // Work left over from an upload does not stop a hide; any other reason the upload
            // record gives for keeping the directory refuses as uploading.
            if (auto kept = records.upload_record().keeps(*dir, UploadLeft{most, most});
                kept && kept->why != Kept::Why::left_work)
                return refused(Word::uploading);
            return mark_hidden(*dir, photos, hidden, now_ms);
        } catch (...) {
            HideRefusal refusal = HideRefusal::of(Word::could_not_be_kept);
            refusal.why = panic_text(std::current_exception());
            return Hid{refusal};
        }
    }();
    // Released before the fault is noted, so noting it does not hold up other hides.
    hides.unlock();
    // Only a failed write or a thrown error is noted as a fault. The other refusals just go back
    // to the caller.
    if (const auto* refusal = std::get_if<HideRefusal>(&answer.value);
        refusal && refusal->word == Word::could_not_be_kept)
        scans.note_fault(refusal->why);
    return answer;
}

HiddenPhotosDto hidden_photos(Scans& scans, const std::optional<std::string>& login, JobId job) {
    if (!login) return {};
    const auto dir = ScanDir::of(scans.where().scans, *login, job);
    if (!dir) return {};
    const auto logical = disk::read_logical(*dir);
    if (!logical) {
        // The view can fail for other reasons too, so the hidden record is read by itself, and the
        // fault is noted only when that record is the cause. The caller gets an empty answer
        // either way.
        if (!disk::read_hidden(*dir)) scans.note_fault(std::string(hidden_record_fault));
        return {};
    }
    HiddenPhotosDto out;
    const Index hidden = logical->hidden();
    for (const auto& [id, row] : hidden)
        if (row.meta) out.photos.push_back(photo_ref(job, row, *row.meta));
    std::ranges::stable_sort(out.photos, [](const PhotoRefDto& a, const PhotoRefDto& b) {
        return std::tie(a.shotAtMs, a.id) < std::tie(b.shotAtMs, b.id);
    });
    out.unreadable = unreadable_of(hidden);
    return out;
}

std::uint32_t photos_on_provider(Scans& scans, const std::optional<std::string>& login, JobId job,
                                 const std::vector<std::string>& photos) {
    if (!login) return 0;
    const auto dir = ScanDir::of(scans.where().scans, *login, job);
    if (!dir) return 0;
    try {
        // The qualified name picks the scan's function and not the one being defined here.
        return scan::photos_on_provider(*dir, photos);
    } catch (...) {
        return 0;
    }
}

namespace {

wire::HideRefusalWord refusal_word(Word word) {
    using V = wire::HideRefusalWord;
    // There is no default case, so a compiler that checks switches can point out a new word that
    // has no mapping. The return after it serves only values outside the enum.
    switch (word) {
        case Word::no_login:
            return V::no_login;
        case Word::no_folder:
            return V::no_folder;
        case Word::no_such_photo:
            return V::no_such_photo;
        case Word::could_not_be_read:
            return V::could_not_be_read;
        case Word::could_not_be_kept:
            return V::could_not_be_kept;
        case Word::slot_held:
            return V::slot_held;
        case Word::uploading:
            return V::uploading;
    }
    return V::could_not_be_read;
}

wire::SlotHolder holder_word(SlotHolder by) {
    switch (by) {
        case SlotHolder::this_scan:
            return wire::SlotHolder::this_scan;
        case SlotHolder::this_codes:
            return wire::SlotHolder::this_codes;
        case SlotHolder::other:
            break;
    }
    return wire::SlotHolder::other;
}

}  // namespace

wire::Hid to_wire(const Hid& hid) {
    // The variant has two alternatives, so without a count it holds the refusal read below.
    if (const auto* count = std::get_if<std::uint32_t>(&hid.value))
        return wire::Hid::done({.detail = {.count = *count}});
    const auto& refusal = std::get<HideRefusal>(hid.value);
    wire::HideRefusal detail{.refusal = refusal_word(refusal.word)};
    // Each word carries only its own detail.
    if (refusal.word == Word::no_such_photo) detail.photo = refusal.photo;
    if (refusal.word == Word::could_not_be_kept) detail.why = refusal.why;
    if (refusal.word == Word::slot_held) detail.by = holder_word(refusal.by);
    return wire::Hid::refused({.detail = std::move(detail)});
}

json::Out write_json(const Hid& hid) { return wire::to_json(to_wire(hid)); }

}  // namespace zev::decisions
