// How a run ends accepted: the held reading let go, the rescan sources
// recorded, the screens seen and the scan file kept, and the answer from the
// rows shown; the screens seen, and the answer as JSON.

#include <algorithm>

#include "wire/records.hpp"
#include "desktop/src/scan/last_scan.hpp"
#include "desktop/src/scan/run_parts.hpp"
#include "desktop/src/scan/sources.hpp"
#include "desktop/src/scan/state.hpp"
#include "core/support/try.hpp"
#include "core/saturating/saturating.hpp"

namespace zev::scan {

using scan_dir::ScanDir;
namespace running {
namespace {

bool is_unreadable_tag(const std::optional<photo::TagState>& tag) {
    return !tag || tag->is == photo::TagState::Is::NotRead || tag->is == photo::TagState::Is::Unreadable;
}

}  // namespace

Scanned Run::accepted() {
    // 1. Let the held reading go.
    if (held_) {
        const ScanDir aside = dir_.within(scan_dir::last_scan_dir);
        // The rows that stayed from the held index are as they were there,
        // under the same keys: their images are the kept reading's own, so
        // only the rows that left it can have images to drop.
        Index held_index = held_rows_ ? std::move(*held_rows_) : disk::read_physical_index(aside).value_or(Index{});
        if (auto gone = last_scan::let_go(aside.path(), c_.clock.wall_ms()); !gone)
            return Scanned::could_not_keep(gone.error().message());
        last_scan::drop_tiles_only_in(dir_, held_index, rows_);
    }
    // 2. Record the rescan sources.
    for (const auto& [id, source] : rescan_.by_id) {
        if (!held_ && !keep_going()) {
            if (auto stop = stopped(rows_, &names_)) return *stop;
        }
        auto found = rows_.find(id);
        if (found == rows_.end() || !found->second.meta || is_unreadable_tag(found->second.tag)) continue;
        auto refused = [&](const std::string& text) { return Scanned::could_not_keep(id + ": " + text); };
        if (auto current = ledger_->verify_current(source.photo_path, source.digest); !current)
            return refused(current.error());
        if (source.backup_flag) {
            const std::string key = source.header_digest + "-" + source.digest;
            if (auto saved = ledger_->save_header(key, source.backup); !saved) return refused(saved.error());
            if (auto current = ledger_->verify_current(source.photo_path, source.digest); !current)
                return refused(current.error());
            if (auto appended = ledger_->append_rebased(source.photo_path, source.digest, key, c_.clock.wall_ms());
                !appended)
                return refused(appended.error());
            ledger_->remember_version(source.photo_path, source.stamp, source.digest);
        }
    }
    // 3. The remembered versions.
    if (auto kept = ledger_->keep_versions(); !kept) c_.note.note(kept.error());
    // 4, 5. The screens seen.
    const std::int64_t now = c_.clock.wall_ms();
    if (auto seen = screens(rows_, now); !seen) return Scanned::could_not_keep(seen.error().message());
    // 6. Exactly the rows: the run compacted `photos.jsonl` to them just
    // before, and nothing appended since.
    // 7. Scanned.
    const bool first_reading = !file_.first_scanned_at_ms;
    file_.state = Persisted{Persisted::Scanned{now}};
    if (first_reading) file_.first_scanned_at_ms = now;
    if (auto written = disk::write_scan_file(dir_, file_); !written)
        return Scanned::could_not_keep(written.error().message());
    // 8. A cancel that came after the last file of a first reading.
    if (first_reading && c_.ask->load(std::memory_order_acquire) == ask::cancel &&
        cancel_initial(dir_, *ledger_, c_.records.upload_record(), *c_.left, c_.clock.wall_ms()))
        return Scanned{Scanned::Canceled{}};
    // 9. The answer from the shown rows: the rows projected onto the catalog
    // as the cache holds it, less the hidden photos.
    std::vector<const PhotoRow*> shown;
    // The hidden photos are those the walk read: nothing hides a photo while
    // the scan holds the job.
    if (auto catalog = catalogs().read(dir_)) {
        if (auto hidden = hidden_ ? DiskResult<std::set<std::string>>(std::move(*hidden_)) : disk::read_hidden(dir_)) {
            sources::for_each_chosen(catalog->get(), file_.folder, rows_,
                                     [&](std::string_view photo, std::string_view, const PhotoRow& row) {
                                         if (hidden->empty() || !hidden->contains(std::string(photo)))
                                             shown.push_back(&row);
                                     });
        }
    }
    const auto unreadable = std::ranges::count_if(shown, [](const PhotoRow* row) { return !row->meta; });
    Scanned answer{
        Scanned::Finished{sat::u32(shown.size()), bodies_of(shown), sat::u32(static_cast<std::size_t>(unreadable))}};
    hold_rows();
    return answer;
}

}  // namespace running

DiskResult<std::optional<std::string>> keep_screens(const ScanDir& dir, const Index& rows, std::int64_t at_ms) {
    std::optional<ScreensSeen> known;
    return keep_screens(dir, rows, at_ms, known);
}

DiskResult<std::optional<std::string>> keep_screens(const ScanDir& dir, const Index& rows, std::int64_t at_ms,
                                                    std::optional<ScreensSeen>& known) {
    std::optional<std::string> note;
    ScreensSeen none;
    if (!known) {
        if (auto lines = disk::read_screens(dir)) {
            known.emplace();
            for (const ScreenLine& line : *lines)
                if (const auto* seen = std::get_if<ScreenLine::Seen>(&line.value))
                    known->emplace(seen->session, seen->body);
        } else {
            note = "screens.jsonl: " + lines.error().message();
        }
    }
    const ScreensSeen& seen = known ? *known : none;
    std::map<std::pair<std::string, std::string>, std::int64_t> earliest;
    for (const auto& [id, row] : rows) {
        const auto* decoded = std::get_if<CodeState::Decoded>(&row.code.value);
        if (!decoded || !row.meta) continue;
        std::pair key{decoded->session, row.meta->body};
        if (seen.contains(key)) continue;
        auto [it, fresh] = earliest.try_emplace(key, row.meta->shot_at_ms);
        if (!fresh) it->second = std::min(it->second, row.meta->shot_at_ms);
    }
    if (!earliest.empty()) {
        std::vector<ScreenLine> lines;
        for (const auto& [key, shot] : earliest)
            lines.push_back(ScreenLine{ScreenLine::Seen{key.first, key.second, shot, at_ms}});
        ZEV_TRY(disk::append_screens(dir, lines));
        if (known)
            for (const auto& [key, shot] : earliest) known->insert(key);
    }
    return note;
}

wire::Scanned to_wire(const Scanned& scanned) {
    return std::visit(
        [](const auto& arm) -> wire::Scanned {
            using T = std::decay_t<decltype(arm)>;
            using U = wire::Scanned;
            if constexpr (std::is_same_v<T, Scanned::Finished>) {
                return U::finished(
                    {.detail = {.photos = arm.photos, .bodies = arm.bodies, .unreadable = arm.unreadable}});
            } else if constexpr (std::is_same_v<T, Scanned::Paused>) {
                return U::paused({.detail = {.done = arm.done, .of = arm.of}});
            } else if constexpr (std::is_same_v<T, Scanned::Canceled>) {
                return U::canceled();
            } else if constexpr (std::is_same_v<T, Scanned::CanceledAndKept>) {
                return U::canceled_and_kept();
            } else if constexpr (std::is_same_v<T, Scanned::CouldNotGoBack>) {
                return U::could_not_go_back();
            } else {
                using W = wire::ScanRefusal;
                static constexpr W words[] = {W::no_login, W::no_folder, W::folder_not_there, W::a_scan_is_running,
                                              W::could_not_be_kept};
                wire::ScanRefused detail{.refusal = words[static_cast<std::size_t>(arm.refusal)], .why = std::nullopt};
                if (arm.refusal == Scanned::Refused::Why::could_not_be_kept) detail.why = arm.why;
                return U::refused({.detail = std::move(detail)});
            }
        },
        scanned.value);
}

json::Out write_json(const Scanned& scanned) { return wire::to_json(to_wire(scanned)); }

}  // namespace zev::scan
