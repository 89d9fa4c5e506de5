#include "desktop/src/decisions/hidden.hpp"

#include <algorithm>
#include <limits>
#include <set>

#include "desktop/src/ipc/contract.hpp"
#include "desktop/src/scan/sources.hpp"
#include "desktop/src/scan/thumbnails.hpp"

namespace zev::scan {

namespace {

using Word = HideRefusal::Word;

Hid refused(Word word) { return Hid{HideRefusal::of(word)}; }

std::optional<Logical> logical_view(const ScanDir& dir) {
    auto physical = disk::read_physical_index(dir);
    if (!physical) return std::nullopt;
    auto projected = sources::project(dir, std::move(*physical));
    if (!projected) return std::nullopt;
    auto logical = disk::logical_of(dir, std::move(*projected));
    if (!logical) return std::nullopt;
    return std::move(*logical);
}

}  // namespace

Hid mark_hidden(const ScanDir& dir, const std::vector<std::string>& photos, bool hidden, std::int64_t now_ms) {
    if (!disk::read_scan_file(dir)) return refused(Word::no_folder);
    const auto logical = logical_view(dir);
    if (!logical) return refused(Word::could_not_be_read);
    const Index hidden_rows = logical->hidden();
    const Index& candidates = hidden ? logical->visible : hidden_rows;
    for (const std::string& photo : photos) {
        if (!candidates.contains(photo)) {
            HideRefusal refusal = HideRefusal::of(Word::no_such_photo);
            refusal.photo = photo;
            return Hid{refusal};
        }
    }
    const std::set<std::string> distinct(photos.begin(), photos.end());
    std::vector<HiddenLine> lines;
    lines.reserve(distinct.size());
    for (const std::string& photo : distinct) lines.push_back(HiddenLine{photo, hidden, now_ms});
    if (lines.empty()) return Hid{std::uint32_t{0}};
    if (auto appended = disk::append_hidden(dir, lines); !appended) {
        HideRefusal refusal = HideRefusal::of(Word::could_not_be_kept);
        refusal.why = appended.error().message();
        return Hid{refusal};
    }
    return Hid{
        static_cast<std::uint32_t>(std::min<std::size_t>(lines.size(), std::numeric_limits<std::uint32_t>::max()))};
}

Hid mark(Scans& scans, const std::optional<std::string>& login, JobId job, const std::vector<std::string>& photos,
         bool hidden, std::int64_t now_ms, const JobRecords& records) {
    if (!login) return refused(Word::no_login);
    scans.settled();
    auto hides = scans.hold_hides();
    if (auto holder = scans.holder_against(job)) {
        HideRefusal refusal = HideRefusal::of(Word::slot_held);
        refusal.by = *holder;
        return Hid{refusal};
    }
    Hid answer = [&] {
        try {
            const auto dir = ScanDir::of(scans.where().scans, *login, job);
            if (!dir) return refused(Word::no_folder);
            constexpr std::uint32_t most = std::numeric_limits<std::uint32_t>::max();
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
    hides.unlock();
    if (const auto* refusal = std::get_if<HideRefusal>(&answer.value);
        refusal && refusal->word == Word::could_not_be_kept)
        scans.note_fault(refusal->why);
    return answer;
}

HiddenPhotosDto hidden_photos(Scans& scans, const std::optional<std::string>& login, JobId job) {
    if (!login) return {};
    const auto dir = ScanDir::of(scans.where().scans, *login, job);
    if (!dir) return {};
    const auto logical = logical_view(*dir);
    if (!logical) {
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
        return photos_on_provider(*dir, photos);
    } catch (...) {
        return 0;
    }
}

json::Out write_json(const Hid& hid) {
    using U = contract::Hid;
    if (const auto* count = std::get_if<std::uint32_t>(&hid.value)) {
        contract::Case<U, contract::HidCase> out(U::done);
        contract::Object<contract::HidCount> detail;
        detail[contract::HidCount::count] = *count;
        out[contract::HidCase::detail] = std::move(detail).done();
        return std::move(out).done();
    }
    using D = contract::HideRefusal;
    using W = contract::HideRefusalWord;
    const auto& refusal = std::get<HideRefusal>(hid.value);
    static constexpr contract::Word<W> words[] = {W::no_login,          W::no_folder,         W::no_such_photo,
                                                  W::could_not_be_read, W::could_not_be_kept, W::slot_held,
                                                  W::uploading};
    contract::Case<U, contract::HideRefusedCase> out(U::refused);
    contract::Object<D> detail;
    detail[D::refusal] = contract::out(words[static_cast<std::size_t>(refusal.word)]);
    if (refusal.word == Word::no_such_photo) detail[D::photo] = refusal.photo;
    if (refusal.word == Word::could_not_be_kept) detail[D::why] = refusal.why;
    if (refusal.word == Word::slot_held) detail[D::by] = word_of(refusal.by);
    out[contract::HideRefusedCase::detail] = std::move(detail).done();
    return std::move(out).done();
}

}  // namespace zev::scan
