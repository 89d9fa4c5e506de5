#include "desktop/src/upload_record/upload_ledger.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>

#include "store/fs/jsonl.hpp"
#include "desktop/src/ipc/contract.hpp"
#include "core/support/try.hpp"
#include "core/saturating/saturating.hpp"

namespace zev::upload::ledger {

namespace {

LedgerError io_error(const fs::IoError& e) { return LedgerError::io(e); }

// A row is one JSON object, so a torn line that does not end in "}" (white
// space aside) is not one, and need not be parsed.
bool is_row(std::string_view line) {
    std::size_t end = line.find_last_not_of(" \t\r\n");
    if (end == std::string_view::npos || line[end] != '}') return false;
    return read_row(line).has_value();
}

}  // namespace

// ---- Changes ----

void Changes::ledger(const UploadLedger& handle) {
    {
        std::lock_guard held(mutex_);
        changed_.insert(handle.folder());
        permit_ = true;
    }
    woken_.notify_one();
}

void Changes::wake() {
    {
        std::lock_guard held(mutex_);
        permit_ = true;
    }
    woken_.notify_one();
}

std::set<std::filesystem::path> Changes::next() {
    std::unique_lock held(mutex_);
    woken_.wait(held, [&] { return permit_; });
    permit_ = false;
    return std::exchange(changed_, {});
}

std::optional<std::set<std::filesystem::path>> Changes::next_for(std::chrono::milliseconds limit) {
    std::unique_lock held(mutex_);
    if (!woken_.wait_for(held, limit, [&] { return permit_; })) return std::nullopt;
    permit_ = false;
    return std::exchange(changed_, {});
}

// ---- UploadLedger ----

void UploadLedger::noted() {
    if (changes_) changes_->ledger(*this);
}

LedgerResult<Record> UploadLedger::read() const {
    auto text = fs::read_all_or_empty(file());
    if (!text) return std::unexpected(io_error(text.error()));
    Record record;
    std::string_view all = *text;
    std::size_t start = 0;
    while (true) {
        std::size_t lf = all.find('\n', start);
        if (lf == std::string_view::npos) break;
        auto row = read_row(all.substr(start, lf - start));
        if (!row) return std::unexpected(LedgerError::invalid_data(row.error().message()));
        record.replay(*row);
        start = lf + 1;
    }
    // A line still being written, or torn by a crash, is not yet a row.
    if (start < all.size())
        if (auto row = read_row(all.substr(start))) record.replay(*row);
    return record;
}

LedgerResult<std::reference_wrapper<const Record>> UploadLedger::replayed(const std::unique_lock<std::mutex>&) {
    int raw = ::open(file().c_str(), O_RDONLY | O_CLOEXEC);
    if (raw < 0) {
        if (errno != ENOENT) return std::unexpected(io_error(fs::IoError::from_errno(errno)));
        // No file reads as the empty record; a file made later is read whole
        // (its identity cannot match this empty one).
        replayed_.emplace();
        return std::cref(replayed_->record);
    }
    fs::Fd fd(raw);
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(io_error(fs::IoError::from_errno(errno)));
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const auto device = static_cast<std::uint64_t>(st.st_dev);
    const auto inode = static_cast<std::uint64_t>(st.st_ino);

    // Reads the file from `from` to its end.
    auto read_from = [&](std::uint64_t from) -> LedgerResult<std::string> {
        std::string text(size - from, '\0');
        std::size_t got = 0;
        while (got < text.size()) {
            ssize_t n = ::pread(fd.get(), text.data() + got, text.size() - got, static_cast<off_t>(from + got));
            if (n < 0) {
                if (errno == EINTR) continue;
                return std::unexpected(io_error(fs::IoError::from_errno(errno)));
            }
            if (n == 0) break;  // cut meanwhile: what is there is all there is
            got += static_cast<std::size_t>(n);
        }
        text.resize(got);
        return text;
    };

    std::string tail;
    bool kept = replayed_ && replayed_->device == device && replayed_->inode == inode && replayed_->end <= size &&
                replayed_->end >= replayed_->last_line.size();
    if (kept) {
        const std::uint64_t from = replayed_->end - replayed_->last_line.size();
        auto text = ZEV_TRY(read_from(from));
        kept = std::string_view(text).starts_with(replayed_->last_line);
        if (kept) tail = text.substr(replayed_->last_line.size());
    }
    if (!kept) {
        auto text = ZEV_TRY(read_from(0));
        replayed_.emplace();
        replayed_->device = device;
        replayed_->inode = inode;
        tail = std::move(text);
    }

    std::string_view all = tail;
    std::size_t start = 0;
    while (true) {
        std::size_t lf = all.find('\n', start);
        if (lf == std::string_view::npos) break;
        auto row = read_row(all.substr(start, lf - start));
        if (!row) {
            // The state now holds part of the new rows: the next look reads whole.
            replayed_.reset();
            return std::unexpected(LedgerError::invalid_data(row.error().message()));
        }
        replayed_->record.replay(*row);
        replayed_->end += lf + 1 - start;
        replayed_->last_line.assign(all.substr(start, lf + 1 - start));
        start = lf + 1;
    }
    // A line still being written, or torn by a crash, is not yet a row; one
    // that reads counts as `read` counts it, on a copy.
    if (start < all.size())
        if (auto row = read_row(all.substr(start))) {
            torn_ = replayed_->record;
            torn_.replay(*row);
            return std::cref(torn_);
        }
    return std::cref(replayed_->record);
}

LedgerResult<void> UploadLedger::write_serially(const std::unique_lock<std::mutex>&, std::span<const Event> events,
                                                std::int64_t at_ms, bool notify, Sync sync) {
    auto opened = fs::open_mended_with(file(), is_row);
    if (!opened) return std::unexpected(io_error(opened.error()));
    const fs::Fd fd = std::move(*opened);

    std::string buffer;
    try {
        for (const Event& event : events) {
            buffer += write_row(Row{at_ms, event});
            buffer += '\n';
        }
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(LedgerError::invalid_data(e.what()));
    }
    // One write of the whole buffer, then one full sync: a crash leaves the
    // rows before it whole and at most one torn line at the end.
    if (!buffer.empty())
        if (auto w = fs::write_whole(fd.get(), buffer); !w) return std::unexpected(io_error(w.error()));
    if (sync == Sync::now)
        if (auto synced = fs::sync(fd.get()); !synced) return std::unexpected(io_error(synced.error()));
    if (notify) noted();
    return {};
}

LedgerResult<void> UploadLedger::append(std::span<const Event> events, std::int64_t at_ms, Sync sync) {
    if (events.empty()) return {};
    auto held = lock();
    return write_serially(held, events, at_ms, true, sync);
}

LedgerResult<bool> UploadLedger::append_spending(std::span<const Event> events, const Event::Spent& spent,
                                                 std::uint32_t run, std::int64_t at_ms, Sync sync) {
    auto held = lock();
    auto record = replayed(held);
    bool with_spent = record && record->get().in_progress && record->get().begun == run;
    std::vector<Event> all(events.begin(), events.end());
    if (with_spent) all.emplace_back(spent);
    if (all.empty()) return false;
    ZEV_TRY(write_serially(held, all, at_ms, true, sync));
    return with_spent;
}

LedgerResult<Ending> UploadLedger::end(Settled how, std::span<const FailedFrame> failed,
                                       std::optional<std::uint64_t> expected_rows, std::uint32_t run,
                                       std::int64_t at_ms) {
    auto held = lock();
    auto replay = ZEV_TRY(replayed(held));
    const Record& record = replay;
    if (record.begun != run) return Ending::not_this_run;
    if (expected_rows && *expected_rows != record.rows) return Ending::record_moved_on;
    if (!record.in_progress) return Ending::nothing_in_progress;
    Event::Ended ended{how, {}, std::vector<FailedFrame>(failed.begin(), failed.end())};
    for (const FailedFrame& f : failed) ended.failed.push_back(f.frame);
    Event event(std::move(ended));
    ZEV_TRY(write_serially(held, std::span(&event, 1), at_ms, true));
    return Ending::ended;
}

LedgerResult<bool> UploadLedger::stop(const Remedy& remedy, const StopCause& cause, std::uint32_t run,
                                      std::int64_t at_ms) {
    auto held = lock();
    auto record = replayed(held);
    if (!record || !record->get().in_progress || record->get().begun != run) return false;
    Event event(Event::Stopped{remedy, cause});
    ZEV_TRY(write_serially(held, std::span(&event, 1), at_ms, true));
    return true;
}

LedgerResult<bool> UploadLedger::clear(std::int64_t at_ms) {
    auto held = lock();
    auto record = ZEV_TRY(replayed(held));
    if (record.get().cleared) return false;
    auto standing = record.get().standing();
    if (!standing || std::holds_alternative<Standing::Uploading>(standing->state) ||
        std::holds_alternative<Standing::Stopped>(standing->state))
        return false;
    Event event(Event::Cleared{});
    ZEV_TRY(write_serially(held, std::span(&event, 1), at_ms, true));
    return true;
}

LedgerResult<std::optional<std::filesystem::path>> UploadLedger::set_aside(std::int64_t now_ms,
                                                                           const store::cache::DirectorySync& flush) {
    auto held = lock();
    struct stat st{};
    if (::stat(file().c_str(), &st) != 0) return std::nullopt;
    if (read()) return std::nullopt;
    auto target = folder_ / ("upload.unreadable-" + std::to_string(now_ms) + ".jsonl");
    // Rename, then sync the folder: without the sync a power cut can bring
    // the record back under its old name.
    auto moved = fs::rename_synced(file(), target, [&](const std::filesystem::path& dir) { return flush.sync(dir); });
    if (!moved && moved.error().step == fs::WriteStep::rename) return std::unexpected(io_error(moved.error().io));
    noted();
    if (!moved) return std::unexpected(io_error(moved.error().io));
    return target;
}

// ---- Ledgers ----

std::shared_ptr<UploadLedger> Ledgers::of(const std::filesystem::path& folder) {
    std::lock_guard held(mutex_);
    auto& slot = handles_[folder];
    if (!slot) slot = std::make_shared<UploadLedger>(folder, changes_);
    return slot;
}

// ---- what a record keeps ----

Left left_of(const Record& record) {
    return Left{record.to_fix.size() + record.marked_unseen().size(), record.failed.size()};
}

std::optional<Hold> hold(const std::filesystem::path& folder) {
    auto record = UploadLedger::of(folder)->read();
    if (!record) return Hold::unreadable;
    if (record->in_progress) return Hold::in_progress;
    return std::nullopt;
}

std::optional<Kept> keeps(const std::filesystem::path& folder, std::optional<Left> warned) {
    auto record = UploadLedger::of(folder)->read();
    if (!record) return Kept{Hold::unreadable};
    if (record->in_progress) return Kept{Hold::in_progress};
    Left left = left_of(*record);
    std::uint64_t to_fix_bar = std::max(record->let_go_to_fix, warned ? warned->to_fix : 0);
    std::uint64_t failed_bar = std::max(record->let_go_failed, warned ? warned->failed : 0);
    if (left.to_fix > to_fix_bar || left.failed > failed_bar) return Kept{left};
    return std::nullopt;
}

LedgerResult<std::optional<Kept>> let_go(UploadLedger& shared, std::uint64_t warned_to_fix, std::uint64_t warned_failed,
                                         std::int64_t at_ms) {
    auto record = shared.read();
    if (!record) return std::optional<Kept>{Hold::unreadable};
    if (record->in_progress) return std::optional<Kept>{Hold::in_progress};
    Left left = left_of(*record);
    bool covered = std::max(warned_to_fix, record->let_go_to_fix) >= left.to_fix &&
                   std::max(warned_failed, record->let_go_failed) >= left.failed;
    if (!covered) return std::optional<Kept>{left};
    bool something = left.to_fix != 0 || left.failed != 0;
    bool more_than_before = left.to_fix > record->let_go_to_fix || left.failed > record->let_go_failed;
    if (something && more_than_before) {
        Event event(Event::LetGo{left.to_fix, left.failed});
        ZEV_TRY(shared.append(std::span(&event, 1), at_ms));
    }
    return std::optional<Kept>{};
}

// ---- UploadLeftDto ----

UploadLeftDto upload_left_dto(const Left& left) {
    return {.toFix = sat::u32(left.to_fix), .failed = sat::u32(left.failed)};
}

json::Result<std::optional<UploadLeftDto>> read_warned(const json::Value* v) {
    if (!v || v->is_null()) return std::optional<UploadLeftDto>{};
    if (!v->is_object()) return std::unexpected(json::invalid_type(*v, "struct UploadLeftDto"));
    auto fields = ZEV_TRY(json::Record::open(*v, "UploadLeftDto", {"toFix", "failed"}));
    auto to_fix = ZEV_TRY(fields.required("toFix", json::read_u32));
    auto failed = ZEV_TRY(fields.required("failed", json::read_u32));
    return std::optional<UploadLeftDto>{UploadLeftDto{.toFix = to_fix, .failed = failed}};
}

}  // namespace zev::upload::ledger
