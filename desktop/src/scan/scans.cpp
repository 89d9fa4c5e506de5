/*
 * Grants the single slot for long work, answers who holds it, carries pause and cancel asks to the
 * running scan, and forwards file reading to the photo and image modules. `take_or_holder` fills
 * `slot_` and hands out a Slot guard; releasing the guard comes back through `let_go`, which
 * empties the slot, raises the freed count and wakes waiters. Asks travel through cells shared
 * with the taker, where Announcing looks for them. Slot, freed count, fault and owed list each
 * have their own mutex, and only `ask` holds two locks at once. A guard keeps a plain pointer, so
 * the registry must outlive it.
 */
#include "desktop/src/scan/scans.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <thread>

#include "desktop/src/ipc/contract.hpp"
#include "desktop/src/images/make.hpp"
#include "desktop/src/photo/exif.hpp"
#include "core/support/try.hpp"

namespace zev::scan {

using scan_dir::RecordFiles;
using scan_dir::ScanDir;

// ---- readers -----------------------------------------------------------------------

fs::IoResult<std::optional<Walked>> ModuleReaders::walk(const std::filesystem::path& root,
                                                        const KeepGoing& keep_going) const {
    return walk::walk_while(root, keep_going);
}
photo::MetaReading ModuleReaders::read_meta(const std::filesystem::path& path, photo::Container container) const {
    return photo::exif::read_meta(path, container);
}
photo::preview::Result<std::optional<photo::preview::Bytes>> ModuleReaders::embedded_thumbnail(
    const std::filesystem::path& path, photo::Container container) const {
    return photo::preview::embedded_thumbnail(path, container);
}
photo::preview::Result<photo::preview::Bytes> ModuleReaders::preview_bytes(const std::filesystem::path& path,
                                                                           photo::Container container) const {
    return photo::preview::preview_bytes(path, container);
}
photo::preview::Result<std::span<const std::uint8_t>> Readers::preview_into(const std::filesystem::path& path,
                                                                            photo::Container container,
                                                                            images::PhotoBuffer& into) const {
    // A failed read returns here, before `into` is touched. The span handed back views `into`,
    // because the local bytes end with this call.
    auto bytes = ZEV_TRY(preview_bytes(path, container));
    into.assign(bytes);
    return into.bytes();
}

photo::preview::Result<std::span<const std::uint8_t>> ModuleReaders::preview_into(const std::filesystem::path& path,
                                                                                  photo::Container container,
                                                                                  images::PhotoBuffer& into) const {
    // Other containers take the base path, which calls back into this class's `preview_bytes`. The
    // `Readers::` qualifier is needed: an unqualified call would dispatch to this same method and
    // recurse without end.
    if (container != photo::Container::jpeg && container != photo::Container::png)
        return Readers::preview_into(path, container, into);
    auto read = images::read_photo(path, into);
    if (!read) {
        // Both outcomes become a preview I/O error: a real I/O failure keeps its own text, and any
        // other kind passes on its debug text.
        const auto* io = std::get_if<images::ThumbError::Io>(&read.error().arm);
        return std::unexpected(photo::preview::PreviewError::io(io != nullptr ? io->text : read.error().debug_text()));
    }
    return *read;
}

images::Result<images::Made> ModuleReaders::make_thumb(std::span<const std::uint8_t> bytes, std::uint8_t orientation,
                                                       const std::filesystem::path& path, images::Kind kind) const {
    return one_decode_.make(bytes, orientation, path, kind);
}
images::Result<void> ModuleReaders::write_tile(std::span<const std::uint8_t> bytes, std::uint8_t orientation,
                                               const std::filesystem::path& path) const {
    return images::write_tile(bytes, orientation, path);
}
std::optional<photo::qr::Decoded> ModuleReaders::decode_cheap(std::span<const std::uint8_t> bytes) const {
    return photo::qr::decode_cheap(bytes);
}
std::optional<photo::qr::Decoded> ModuleReaders::decode_ladder(std::span<const std::uint8_t> bytes) const {
    return photo::qr::decode_ladder(bytes);
}
std::optional<photo::tag::Header> ModuleReaders::read_header(const std::filesystem::path& path,
                                                             photo::Container container) const {
    return photo::tag::read_header(path, container);
}

Where Where::under(const std::filesystem::path& root) {
    // Filled by position, and all five fields have the same type, so the compiler would not notice
    // two folders swapped. Keep this order equal to the declaration in Where.
    return Where{root / "Rosters", root / "Journals", root / "Jobs", root / "Scans", root / "Usage"};
}

// ---- holders -----------------------------------------------------------------------

std::string_view word_of(SlotHolder holder) {
    switch (holder) {
        case SlotHolder::this_scan:
            return ipc::contract::SlotHolder::this_scan;
        case SlotHolder::this_codes:
            return ipc::contract::SlotHolder::this_codes;
        // Leaves the switch for the final return, which also covers a value outside the enum.
        case SlotHolder::other:
            break;
    }
    return ipc::contract::SlotHolder::other;
}

SlotHolder holder_as_seen_by(const Holder& holder, JobId job) {
    // A holder without a job compares unequal to every job id, so machine-wide work is reported as
    // `other`.
    if (holder.job != job) return SlotHolder::other;
    // An upload survey of this job counts as `this_scan` here, whereas `holder_against` answers
    // none for it.
    return holder.kind == kind::codes ? SlotHolder::this_codes : SlotHolder::this_scan;
}

// ---- the slot ------------------------------------------------------------------------

Slot& Slot::operator=(Slot&& other) noexcept {
    // Without this test, moving a guard onto itself would free a slot that is still in use.
    if (this != &other) {
        release();
        scans_ = std::exchange(other.scans_, nullptr);
    }
    return *this;
}

void Slot::release() {
    // The pointer is cleared before the call, so a second release, or destruction after a release,
    // does nothing. Otherwise the count would rise twice and a slot since taken by someone else
    // could be emptied.
    if (Scans* scans = std::exchange(scans_, nullptr)) scans->let_go();
}

std::unique_ptr<Scans> Scans::make(Where where) {
    return with_readers(std::move(where), std::make_shared<ModuleReaders>());
}

std::unique_ptr<Scans> Scans::with_readers(Where where, std::shared_ptr<const Readers> readers,
                                           const RecordFiles& files) {
    // `files` is kept by address and must outlive the registry. The constructor is private, out of
    // reach of std::make_unique.
    return std::unique_ptr<Scans>(new Scans(std::move(where), std::move(readers), files));
}

std::expected<Taken, Holder> Scans::take_or_holder(std::optional<JobId> job, std::uint8_t kind) {
    std::lock_guard guard(slot_lock_);
    // Test and fill happen under one lock, so two takers cannot both find the slot free.
    if (slot_) return std::unexpected(Holder{slot_->job, slot_->kind});
    // Each run gets fresh cells, so an ask meant for an earlier run cannot stop this one.
    Running running{job, std::make_shared<AskByte>(ask::nothing), std::make_shared<LeftCell>(), kind};
    // Copied before `running` is moved away. The taker shares ownership, so its cells stay valid
    // after the slot is emptied.
    Asks asks{running.ask, running.left};
    slot_ = std::move(running);
    return Taken{Slot(this), std::move(asks)};
}

void Scans::let_go() {
    {
        // The slot is emptied before the count rises, so whoever sees the new count does not find
        // this run still holding it. The two locks are taken in turn, never nested.
        std::lock_guard guard(slot_lock_);
        slot_.reset();
    }
    {
        std::lock_guard guard(freed_lock_);
        ++freed_;
    }
    freed_changed_.notify_all();
}

void Scans::settled(std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        {
            // The lock covers only the look; held through the hook or the sleep, it would keep the
            // holder from letting go.
            std::lock_guard guard(slot_lock_);
            if (!slot_ || (slot_->kind != kind::tag_reread && slot_->kind != kind::upload_survey)) return;
        }
        // Tested after the look, so a limit of zero still checks the slot once. Returning promises
        // nothing to the caller, who must still take the slot and may be refused.
        if (std::chrono::steady_clock::now() >= deadline) return;
        if (settling_) settling_();
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
}

Asked Scans::ask(JobId job, std::uint8_t want, UploadLeft left) {
    std::lock_guard guard(slot_lock_);
    // Kind is tested before job, so a codes run of this very job answers `not_scanning`.
    if (!slot_ || slot_->kind != kind::scan) return Asked::not_scanning;
    if (slot_->job != job) return Asked::another_jobs;
    {
        std::lock_guard left_guard(slot_->left->lock);
        slot_->left->left = left;
    }
    // Stored after the counts, with release order, so a run that loads a cancel with acquire finds
    // the matching counts. The latest ask replaces the earlier one: 1 followed by 2 leaves 2.
    slot_->ask->store(want, std::memory_order_release);
    return Asked::asked;
}

std::optional<std::optional<JobId>> Scans::scanning() const {
    std::lock_guard guard(slot_lock_);
    if (!slot_ || slot_->kind != kind::scan) return std::nullopt;
    // An empty job still gives an engaged outer optional, which tells a scan without a job from no
    // scan at all.
    return slot_->job;
}

bool Scans::running_for(JobId job) const {
    std::lock_guard guard(slot_lock_);
    // True for every kind but the upload survey; `kind_held_for` reports that one too. These
    // answers may be outdated once the lock is dropped, so they cannot replace `take_or_holder`.
    return slot_ && slot_->job == job && slot_->kind != kind::upload_survey;
}

std::optional<std::uint8_t> Scans::kind_held_for(JobId job) const {
    std::lock_guard guard(slot_lock_);
    if (!slot_ || slot_->job != job) return std::nullopt;
    return slot_->kind;
}

bool Scans::scanning_for(JobId job) const {
    std::lock_guard guard(slot_lock_);
    return slot_ && slot_->job == job && slot_->kind == kind::scan;
}

std::optional<SlotHolder> Scans::holder_against(JobId job) const {
    std::lock_guard guard(slot_lock_);
    if (!slot_ || slot_->job != job || slot_->kind == kind::upload_survey) return std::nullopt;
    return slot_->kind == kind::codes ? SlotHolder::this_codes : SlotHolder::this_scan;
}

void Scans::note_fault(std::string text) {
    std::lock_guard guard(fault_lock_);
    fault_ = std::move(text);
}

std::optional<std::string> Scans::last_fault() const {
    std::lock_guard guard(fault_lock_);
    return fault_;
}

bool Scans::holds_codes(std::string_view login, JobId job) const {
    struct stat status{};
    const std::filesystem::path file = photo::codes_path(where_.rosters / std::string(login), job);
    // Only existence is asked, and any failure of stat reads as no cache.
    return ::stat(file.c_str(), &status) == 0;
}

void Scans::owe(std::string_view account, JobId job, photo::TagInputs inputs) {
    std::lock_guard guard(owed_lock_);
    // Owing again replaces the inputs and moves the entry to the back: A, B, then A again leaves
    // B, A.
    std::erase_if(owed_, [&](const Owed& o) { return o.account == account && o.job == job; });
    owed_.push_back(Owed{std::string(account), std::move(inputs), job});
}

void Scans::forgive(std::string_view account, JobId job) {
    std::lock_guard guard(owed_lock_);
    std::erase_if(owed_, [&](const Owed& o) { return o.account == account && o.job == job; });
}

bool Scans::reread(std::string_view account, JobId job) const {
    {
        std::lock_guard guard(owed_lock_);
        if (std::ranges::any_of(owed_, [&](const Owed& o) { return o.account == account && o.job == job; }))
            return true;
    }
    // Reached after the owed lock is dropped. The slot records no account, so only job and kind
    // are compared.
    std::lock_guard guard(slot_lock_);
    return slot_ && slot_->job == job && slot_->kind == kind::tag_reread;
}

void Scans::forget_owed() {
    std::lock_guard guard(owed_lock_);
    owed_.clear();
}

std::vector<Owed> Scans::take_owed() {
    std::lock_guard guard(owed_lock_);
    // The list is emptied in the same locked step, so an entry is handed out once and later ones
    // wait for the next call. The caller now owns the debts and must owe again what it does not
    // pay.
    return std::exchange(owed_, {});
}

std::uint64_t Scans::freed_count() const {
    std::lock_guard guard(freed_lock_);
    return freed_;
}

std::uint64_t Scans::wait_freed(std::uint64_t seen, std::chrono::milliseconds limit) const {
    std::unique_lock guard(freed_lock_);
    // Read `freed_count` before trying the slot and pass it as `seen`. With 4 seen, a release in
    // between makes it 5 and the wait ends at once instead of missing the wake-up. A result equal
    // to `seen` means the limit passed.
    freed_changed_.wait_for(guard, limit, [&] { return freed_ != seen; });
    return freed_;
}

// ---- the announcer -------------------------------------------------------------------

void Announcing::notice() {
    // After "pausing" is told, a later cancel is not announced. The flag is a plain bool, so calls
    // on one object must not overlap.
    if (told_) return;
    switch (ask_->load(std::memory_order_acquire)) {
        case ask::pause:
            told_ = true;
            teller_->step(ScanStep::pausing());
            break;
        case ask::cancel:
            told_ = true;
            teller_->step(ScanStep::canceling());
            break;
        // `could_not_keep` stays unannounced, though `stop_asked` counts it as a stop.
        default:
            break;
    }
}

// ---- small operations ------------------------------------------------------------------

std::optional<std::string> holder_name(const HolderSheet& sheet, const HolderView& view, std::string_view device,
                                       std::int64_t now_ms) {
    const auto found = sheet.person_of_device.find(std::string(device));
    if (found == sheet.person_of_device.end()) return std::nullopt;
    const std::string& person = found->second;
    // The viewer's own phone needs no directory, so this works even when that has expired. An
    // unset name gives none without a lookup.
    if (view.person && *view.person == person) return view.name;
    // The expiry moment itself still counts as valid: with expiry at 1000, a lookup happens at
    // 1000 and not at 1001.
    if (!sheet.studio || !view.directory || now_ms > view.directory->expires_at_ms()) return std::nullopt;
    return view.directory->member("gotphoto", *sheet.studio, person);
}

bool write_served_tile(const ScanDir& dir, const Readers& readers, std::uint8_t orientation,
                       const std::filesystem::path& tile, std::span<const std::uint8_t> preview) {
    // The folder comes first because the tile is written into it; if it cannot be made, the writer
    // is not called. Either failure is reduced to false.
    if (!disk::create_dir(dir.file(scan_dir::thumbs_dir))) return false;
    return readers.write_tile(preview, orientation, tile).has_value();
}

}  // namespace zev::scan
