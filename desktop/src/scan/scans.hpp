#pragma once

// The scan registry: the machine's one job slot (at most one piece of long
// work that changes a job's files, or the machine's, runs at a time), what a
// running scan must learn from outside (the ask byte and what a cancelling
// press was warned of), the latest fault for Diagnostics, the owed tag
// re-reads, the per-file readers, and a watch that counts the slot's
// releases. One object per process; every command body and task reaches it
// by reference. A caller that finds the slot held is told who holds it at
// once; nothing queues. `settled` alone waits, and only behind the two short
// holders (a tag re-read and an upload survey).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain/ids.hpp"
#include "desktop/src/images/make.hpp"
#include "desktop/src/images/photo_read.hpp"
#include "desktop/src/scan/catalog_cache.hpp"
#include "desktop/src/scan/disk.hpp"
#include "desktop/src/photo/photo_meta.hpp"
#include "desktop/src/photo/preview.hpp"
#include "desktop/src/photo/qr.hpp"
#include "desktop/src/scan/steps.hpp"
#include "desktop/src/photo/tag.hpp"
#include "desktop/src/scan/walk.hpp"

namespace zev::scan {

// The per-file readers scans and thumbnail serving call. Every operation may
// run on several threads at once.
class Readers {
public:
    virtual ~Readers() = default;
    virtual fs::IoResult<std::optional<Walked>> walk(const std::filesystem::path& root,
                                                     const KeepGoing& keep_going) const = 0;
    virtual photo::MetaReading read_meta(const std::filesystem::path& path, photo::Container container) const = 0;
    virtual photo::preview::Result<std::optional<photo::preview::Bytes>> embedded_thumbnail(
        const std::filesystem::path& path, photo::Container container) const = 0;
    virtual photo::preview::Result<photo::preview::Bytes> preview_bytes(const std::filesystem::path& path,
                                                                        photo::Container container) const = 0;
    // The picture `preview_bytes` gives, held in `into` (a buffer the caller
    // keeps from photo to photo) until `into` is next written.
    virtual photo::preview::Result<std::span<const std::uint8_t>> preview_into(const std::filesystem::path& path,
                                                                               photo::Container container,
                                                                               images::PhotoBuffer& into) const;
    virtual images::Result<images::Made> make_thumb(std::span<const std::uint8_t> bytes, std::uint8_t orientation,
                                                    const std::filesystem::path& path, images::Kind kind) const = 0;
    virtual images::Result<void> write_tile(std::span<const std::uint8_t> bytes, std::uint8_t orientation,
                                            const std::filesystem::path& path) const = 0;
    virtual std::optional<photo::qr::Decoded> decode_cheap(std::span<const std::uint8_t> bytes) const = 0;
    virtual std::optional<photo::qr::Decoded> decode_ladder(std::span<const std::uint8_t> bytes) const = 0;
    virtual std::optional<photo::tag::Header> read_header(const std::filesystem::path& path,
                                                          photo::Container container) const = 0;
};

// The readers of this application: each operation forwards unchanged to its
// module's function, but for the images of a PNG larger than the large
// preview, made from one decode kept for the photo's other images.
class ModuleReaders final : public Readers {
public:
    fs::IoResult<std::optional<Walked>> walk(const std::filesystem::path& root,
                                             const KeepGoing& keep_going) const override;
    photo::MetaReading read_meta(const std::filesystem::path& path, photo::Container container) const override;
    photo::preview::Result<std::optional<photo::preview::Bytes>> embedded_thumbnail(
        const std::filesystem::path& path, photo::Container container) const override;
    photo::preview::Result<photo::preview::Bytes> preview_bytes(const std::filesystem::path& path,
                                                                photo::Container container) const override;
    // A JPEG or PNG read whole into `into` in one pass; a raw file's embedded
    // JPEG as `preview_bytes` finds it.
    photo::preview::Result<std::span<const std::uint8_t>> preview_into(const std::filesystem::path& path,
                                                                       photo::Container container,
                                                                       images::PhotoBuffer& into) const override;
    images::Result<images::Made> make_thumb(std::span<const std::uint8_t> bytes, std::uint8_t orientation,
                                            const std::filesystem::path& path, images::Kind kind) const override;
    images::Result<void> write_tile(std::span<const std::uint8_t> bytes, std::uint8_t orientation,
                                    const std::filesystem::path& path) const override;
    std::optional<photo::qr::Decoded> decode_cheap(std::span<const std::uint8_t> bytes) const override;
    std::optional<photo::qr::Decoded> decode_ladder(std::span<const std::uint8_t> bytes) const override;
    std::optional<photo::tag::Header> read_header(const std::filesystem::path& path,
                                                  photo::Container container) const override;

private:
    mutable images::OneDecode one_decode_;
};

// The data layout under the application's data directory.
struct Where {
    std::filesystem::path rosters;
    std::filesystem::path journals;
    std::filesystem::path jobs;
    std::filesystem::path scans;
    std::filesystem::path usage;
    // The five folders under `root` with their fixed names.
    static Where under(const std::filesystem::path& root);
};

// The slot kinds.
namespace kind {
inline constexpr std::uint8_t scan = 0;
inline constexpr std::uint8_t folder_change = 1;
inline constexpr std::uint8_t sources = 2;
inline constexpr std::uint8_t codes = 3;
inline constexpr std::uint8_t install = 4;
inline constexpr std::uint8_t tag_reread = 5;
inline constexpr std::uint8_t launch_sweep = 6;
inline constexpr std::uint8_t upload_survey = 7;
}  // namespace kind

// The ask byte's values.
namespace ask {
inline constexpr std::uint8_t nothing = 0;
inline constexpr std::uint8_t pause = 1;
inline constexpr std::uint8_t cancel = 2;
inline constexpr std::uint8_t could_not_keep = 3;
}  // namespace ask

using AskByte = std::atomic<std::uint8_t>;

// What a cancelling press was warned its job's upload had left.
struct LeftCell {
    mutable std::mutex lock;
    UploadLeft left;
    UploadLeft get() const {
        std::lock_guard guard(lock);
        return left;
    }
};

// The two shared cells of a held slot, handed to the taker with its `Slot`.
struct Asks {
    std::shared_ptr<AskByte> ask;
    std::shared_ptr<LeftCell> left;
};

// Who holds the slot as one job's page sees it: "this-scan", "this-codes",
// "other".
enum class SlotHolder : std::uint8_t { this_scan, this_codes, other };
std::string_view word_of(SlotHolder holder);

// The holder found by a refused taker.
struct Holder {
    std::optional<JobId> job;
    std::uint8_t kind = 0;
    friend bool operator==(const Holder&, const Holder&) = default;
};

// Reporting a holder answered by `take_or_holder`: kind 3 of this job
// "this-codes", any other kind of this job "this-scan", anything else "other".
SlotHolder holder_as_seen_by(const Holder& holder, JobId job);

// An owed tag re-read.
struct Owed {
    std::string account;
    photo::TagInputs inputs;
    JobId job;
};

class Scans;

// The guard of a taken slot: letting it go frees the slot and raises the
// freed count. Move-only.
class Slot {
public:
    Slot(Slot&& other) noexcept : scans_(std::exchange(other.scans_, nullptr)) {}
    Slot& operator=(Slot&& other) noexcept;
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot() { release(); }
    // Lets the slot go now (what destruction does otherwise).
    void release();

private:
    friend class Scans;
    explicit Slot(Scans* scans) : scans_(scans) {}
    Scans* scans_;
};

struct Taken {
    Slot slot;
    Asks asks;
};

enum class Asked : std::uint8_t { asked, another_jobs, not_scanning };

// Whether any of the three stopping values is in the byte.
inline bool stop_asked(std::uint8_t value) { return value >= ask::pause && value <= ask::could_not_keep; }

class Scans {
public:
    // The registry with this application's readers.
    static std::unique_ptr<Scans> make(Where where);
    // `files`: where the scan reads the record files of the jobs' scan
    // directories.
    static std::unique_ptr<Scans> with_readers(Where where, std::shared_ptr<const Readers> readers,
                                               const scan_dir::RecordFiles& files = scan_dir::RecordFiles::on_disk());

    const Where& where() const { return where_; }
    const Readers& readers() const { return *readers_; }
    const scan_dir::RecordFiles& files() const { return *files_; }
    // The catalog the last scan read or kept, for the next one.
    CatalogCache& catalogs() { return catalogs_; }
    RowsCache& rows() { return rows_; }

    // The slot, or the holder's job and kind; never waits.
    std::expected<Taken, Holder> take_or_holder(std::optional<JobId> job, std::uint8_t kind);
    // Returns once the slot is free or held by a kind other than 5 and 7, and
    // at the latest after `limit` (10 s in the application), looking every
    // 15 ms. Takes nothing.
    void settled(std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    // Called by `settled` each time it finds one of those two holders and
    // waits to look again; set before any wait begins.
    void on_settling(std::function<void()> waiting) { settling_ = std::move(waiting); }
    // Stores `want` (1 pause, 2 cancel) in the running scan's byte when it is
    // this job's; the counts go to its `left` cell first.
    Asked ask(JobId job, std::uint8_t want, UploadLeft left);
    // None when the slot is free or held by anything but a scan; otherwise
    // the scan's job (itself optional).
    std::optional<std::optional<JobId>> scanning() const;
    bool running_for(JobId job) const;
    bool scanning_for(JobId job) const;
    std::optional<SlotHolder> holder_against(JobId job) const;
    // The kind of work holding the slot for this job; none when the slot is
    // free or held for another job.
    std::optional<std::uint8_t> kind_held_for(JobId job) const;

    void note_fault(std::string text);
    std::optional<std::string> last_fault() const;
    // Whether the job's codes cache exists in the login's rosters folder.
    bool holds_codes(std::string_view login, JobId job) const;

    // The owed tag re-reads, oldest first; one entry per account and job.
    void owe(std::string_view account, JobId job, photo::TagInputs inputs);
    void forgive(std::string_view account, JobId job);
    // Owed, or the slot held for this job by its tag re-read.
    bool reread(std::string_view account, JobId job) const;
    void forget_owed();
    // Takes the whole list to pay it.
    std::vector<Owed> take_owed();

    // The hides lock (hiding and showing photos, reviewing a source photo,
    // confirming an upload). It queues its waiters without a time limit.
    std::unique_lock<std::mutex> hold_hides() { return std::unique_lock(hides_lock_); }

    // The freed watch: how many times the slot has been let go, and a wait
    // until that count differs from `seen` (or `limit` passes).
    std::uint64_t freed_count() const;
    std::uint64_t wait_freed(std::uint64_t seen, std::chrono::milliseconds limit) const;

private:
    friend class Slot;
    Scans(Where where, std::shared_ptr<const Readers> readers, const scan_dir::RecordFiles& files)
        : where_(std::move(where)), readers_(std::move(readers)), files_(&files) {}
    void let_go();

    struct Running {
        std::optional<JobId> job;
        std::shared_ptr<AskByte> ask;
        std::shared_ptr<LeftCell> left;
        std::uint8_t kind = 0;
    };

    Where where_;
    std::shared_ptr<const Readers> readers_;
    const scan_dir::RecordFiles* files_;
    CatalogCache catalogs_;
    RowsCache rows_;
    std::function<void()> settling_;
    mutable std::mutex freed_lock_;
    mutable std::condition_variable freed_changed_;
    std::uint64_t freed_ = 0;
    mutable std::mutex slot_lock_;
    std::optional<Running> slot_;
    mutable std::mutex fault_lock_;
    std::optional<std::string> fault_;
    mutable std::mutex owed_lock_;
    std::vector<Owed> owed_;
    std::mutex hides_lock_;
};

// The run's ask announcer: tells "pausing" or "canceling" at most once per
// run, the first time it notices a pause or cancel ask.
class Announcing {
public:
    Announcing(Telling& teller, const AskByte& ask) : teller_(&teller), ask_(&ask) {}
    void notice();
    bool told() const { return told_; }
    Telling& teller() { return *teller_; }

private:
    Telling* teller_;
    const AskByte* ask_;
    bool told_ = false;
};

// What `holder_name` needs of the verified colleague directory.
class ColleagueDirectory {
public:
    virtual ~ColleagueDirectory() = default;
    virtual std::int64_t expires_at_ms() const = 0;
    // The display name of the person among the studio's members under the
    // provider (a current member before a former one), or none.
    virtual std::optional<std::string> member(std::string_view provider, StudioId studio,
                                              std::string_view person) const = 0;
};

struct HolderSheet {
    std::optional<StudioId> studio;
    std::map<std::string, std::string> person_of_device;
};

struct HolderView {
    std::optional<std::string> person;
    std::optional<std::string> name;
    const ColleagueDirectory* directory = nullptr;
};

// The display name of the person who holds a phone, for the photo sheet.
std::optional<std::string> holder_name(const HolderSheet& sheet, const HolderView& view, std::string_view device,
                                       std::int64_t now_ms);

// The tile step of thumbnail serving: makes `thumbs/` and writes the tile
// from preview bytes; whether it was written.
bool write_served_tile(const scan_dir::ScanDir& dir, const Readers& readers, std::uint8_t orientation,
                       const std::filesystem::path& tile, std::span<const std::uint8_t> preview);

}  // namespace zev::scan
