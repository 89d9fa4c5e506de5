/*
 * Rebuilds the state of an upload record by applying its events one by one. `apply` notes what the
 * named frame held, lets `Applier` change the record, then compares again and mends the lookups by
 * code, photo and album. Later events build on what earlier ones left, so rows must be replayed in
 * the order they were written. `standing` and the other const methods only read the resulting
 * state.
 */
#include "desktop/src/upload_record/record.hpp"

#include <algorithm>
#include <limits>

#include "core/unicode/unicode.hpp"
#include "core/saturating/saturating.hpp"

namespace zev::upload::ledger {

namespace {

template <class T, class P>
void erase_if_in(std::vector<T>& list, P&& pred) {
    list.erase(std::remove_if(list.begin(), list.end(), std::forward<P>(pred)), list.end());
}

// Takes the reported failure first, then a refusal noted on the frame itself, and otherwise gives
// the frame with no reason.
LeftFrame left_frame_of(const Record& record, const std::string& frame) {
    if (auto at = record.failures.find(frame); at != record.failures.end())
        return LeftFrame{at->second.frame, at->second.why, at->second.passwords, at->second.group};
    LeftFrame out{frame, std::nullopt, {}, false};
    if (auto f = record.frames.find(frame); f != record.frames.end() && f->second.refused)
        out.why = FailedWhy{FailedWhy::NotSent{f->second.refused->why}};
    return out;
}

// Has one overload per kind of event. The overloads leave the code, photo and album lookups alone
// because `apply` mends them afterwards, so a change to another frame than the one named would
// leave those lookups stale.
struct Applier {
    Record& r;
    std::int64_t at_ms;

    // Unlike `r.frames[...]`, this adds nothing, so events about an unknown frame leave no empty
    // entry behind.
    FrameRecord* existing(const std::string& frame) {
        auto at = r.frames.find(frame);
        return at == r.frames.end() ? nullptr : &at->second;
    }

    void operator()(const Event::Begun& e) {
        r.in_progress = true;
        r.discarded = false;
        r.cleared = false;
        // Saturates instead of wrapping, since `standing` reads 0 as "no run yet".
        r.begun = sat::next(r.begun);
        r.run_frames = e.frames;
        r.run_bytes.reset();
        r.ended_at_ms.reset();
        r.stop.reset();
        r.let_go_to_fix = 0;
        r.let_go_failed = 0;
        // A new run drops the fixed entries that have been seen and keeps the unseen ones.
        // `failed` is not cleared here: it carries over until a run ends as `read_back`.
        auto taken = std::move(r.seen);
        r.seen.clear();
        erase_if_in(r.fixed, [&](const ToFix& t) { return taken.contains({t.frame, t.photo}); });
    }

    void operator()(const Event::Ended& e) {
        r.in_progress = false;
        r.discarded = e.how == Settled::discarded;
        // Only this outcome wipes earlier failures; after any other the new ones are added to
        // them.
        if (e.how == Settled::read_back) {
            r.failed.clear();
            r.failures.clear();
        }
        std::vector<const std::string*> kept;
        for (const std::string& name : e.failed) {
            // A frame whose photo is already listed to fix is not counted as failed as well,
            // unless its failure is `NotSent`.
            bool not_sent = std::any_of(e.failures.begin(), e.failures.end(), [&](const FailedFrame& f) {
                return f.frame == name && std::holds_alternative<FailedWhy::NotSent>(f.why.value);
            });
            if (not_sent || !r.listed_to_fix(name)) kept.push_back(&name);
        }
        // Skips names already present, so a frame that fails in two runs is listed once, at its
        // first position.
        for (const std::string* name : kept)
            if (std::find(r.failed.begin(), r.failed.end(), *name) == r.failed.end()) r.failed.push_back(*name);
        for (const FailedFrame& f : e.failures) {
            bool is_kept = std::any_of(kept.begin(), kept.end(), [&](const std::string* n) { return *n == f.frame; });
            if (is_kept) r.failures.insert_or_assign(f.frame, f);
        }
        r.stop.reset();
        r.ended_at_ms = at_ms;
    }

    void operator()(const Event::Planned& e) {
        r.run_bytes = e.bytes;
        for (const SubjectOf& s : e.subjects) r.subjects.insert_or_assign(s.password, s.subject);
    }

    void operator()(const Event::Named& e) {
        // A name that is fixed again is no longer lost. Passing `false` below lets `fix_name`
        // decide whether it still counts as taken.
        if (FrameRecord* f = existing(e.frame))
            erase_if_in(f->lost_names, [&](const LostName& l) { return l.name == e.name && l.album == e.album; });
        r.fix_name(e.frame, e.album, e.name, false);
    }

    void operator()(const Event::Sending& e) {
        // A replacement takes no new place in the album. `names` holds each name once, so sending
        // the same name again does not raise the count.
        if (!e.replacing) {
            Places& places = r.places[e.album];
            if (e.album_name) places.name = unicode::lowercase_text(*e.album_name);
            if (e.order) places.highest = std::max(places.highest, *e.order);
            places.names.insert(e.name);
        }
        r.fix_name(e.frame, e.album, e.name, true);
        FrameRecord& f = r.frames[e.frame];
        // Must come before the two lines below: it reads the old attempt and its time, and files
        // an unanswered one as lost.
        f.lose_the_attempt();
        f.sending_at_ms = at_ms;
        f.attempt = Attempt{Attempt::Pending{e.name, e.sha256, e.album, e.sent, e.original, e.replacing.has_value()}};
        f.refused.reset();
    }

    void operator()(const Event::Answered& e) {
        FrameRecord& f = r.frames[e.frame];
        // The attempt is removed in either case, but without a pending one there is nothing to
        // build a photo from, so the held photo stays as it was.
        auto attempt = std::exchange(f.attempt, std::nullopt);
        if (!attempt || !attempt->pending()) return;
        const Attempt::Pending& p = *attempt->pending();
        bool adopted = false;
        // Another photo starts without passwords. The same photo, sent again as a replacement,
        // keeps its passwords and its `adopted` mark.
        if (!f.holds(e.photo)) {
            f.passwords.clear();
            f.read_back_due = false;
        } else {
            adopted = f.photo->adopted;
        }
        f.photo = HeldPhoto{std::nullopt, e.photo, p.name, p.sha256, p.album, p.sent, p.original, adopted};
        r.made.insert(e.photo);
        r.held.erase(e.photo);
    }

    void operator()(const Event::Failed& e) {
        FrameRecord& f = r.frames[e.frame];
        // A post cut off by a stop may have left its photo: it is kept as a
        // lost attempt to look for, marked so it does not count as a lost answer.
        if (e.cut && f.attempt && f.attempt->pending()) {
            f.lose_the_attempt(true);
            return;
        }
        f.attempt = Attempt{Attempt::Failed{}};
    }

    void operator()(const Event::Adopted& e) {
        r.fix_name(e.frame, e.album, e.name, true);
        FrameRecord& f = r.frames[e.frame];
        // A pending attempt at another place or name is kept as lost. One with the same album and
        // name is simply dropped, as the adopted photo now stands for it.
        if (const Attempt::Pending* p = f.attempt ? f.attempt->pending() : nullptr;
            p && (p->album != e.album || p->name != e.name))
            f.lose_the_attempt();
        erase_if_in(f.lost_names, [&](const LostName& l) { return l.name == e.name && l.album == e.album; });
        f.attempt.reset();
        f.refused.reset();
        f.passwords.clear();
        // The passwords were just emptied, so a read-back is needed to learn them.
        f.read_back_due = true;
        f.photo = HeldPhoto{std::nullopt, e.photo, e.name, e.sha256, e.album, e.sent, e.original, !e.ours};
        r.made.insert(e.photo);
        r.held.erase(e.photo);
    }

    void operator()(const Event::Filed& e) {
        // Adds to the known passwords, whereas `ReadBack` replaces them: {1, 2} filed and then {2}
        // read back leaves {2}. Both ignore a photo the frame no longer holds.
        if (FrameRecord* f = existing(e.frame); f && f->holds(e.photo))
            f->passwords.insert(e.passwords.begin(), e.passwords.end());
    }

    void operator()(const Event::ReadBack& e) {
        if (FrameRecord* f = existing(e.frame); f && f->holds(e.photo)) {
            f->passwords = std::set<PasswordId>(e.passwords.begin(), e.passwords.end());
            f->read_back_due = false;
        }
    }

    void operator()(const Event::Refused& e) { r.frames[e.frame].refused = RefusedFile{e.sha256, e.why}; }

    void operator()(const Event::ToFix& e) {
        if (!std::holds_alternative<Fix::MaybeDuplicate>(e.fix.value)) r.listed.insert(e.photo);
        // A new entry is dated by the current row count. One that is still open, or was marked
        // fixed and comes back, keeps its earlier `since`.
        std::uint64_t since = r.rows;
        auto is_for = [&](const ToFix& t) { return t.is_for(e.frame, e.photo); };
        auto open = std::find_if(r.to_fix.begin(), r.to_fix.end(), is_for);
        if (open != r.to_fix.end()) {
            since = open->since;
        } else if (auto marked = std::find_if(r.fixed.begin(), r.fixed.end(), is_for); marked != r.fixed.end()) {
            since = marked->since;
        }
        // Erases from `fixed` only, so `open`, which points into `to_fix`, stays valid for the
        // assignment below.
        erase_if_in(r.fixed, is_for);
        r.seen.erase({e.frame, e.photo});
        ToFix entry{e.frame, e.photo, e.name, e.fix, e.about, since};
        if (open != r.to_fix.end())
            *open = std::move(entry);
        else
            r.to_fix.push_back(std::move(entry));
    }

    void operator()(const Event::ReadBackDue& e) {
        // The mismatch is noted even when the frame has moved on to another photo; only the due
        // mark depends on what it holds.
        if (e.mismatch) r.mismatched.insert(e.photo);
        if (FrameRecord* f = existing(e.frame); f && f->holds(e.photo)) f->read_back_due = true;
    }

    void operator()(const Event::Gone& e) {
        erase_if_in(r.to_fix, [&](const ToFix& t) { return t.is_for(e.frame, e.photo); });
        r.saw_made(e.frame, e.photo);
        if (FrameRecord* f = existing(e.frame); f && f->holds(e.photo)) {
            // Copied before the reset, so the photo and its frame are still known. `Answered` or
            // `Adopted` with the same id takes it out of `held` again.
            r.held.insert_or_assign(e.photo, std::pair{e.frame, *f->photo});
            f->photo.reset();
            f->passwords.clear();
            f->read_back_due = false;
        }
    }

    void operator()(const Event::FixSeen& e) {
        erase_if_in(r.to_fix, [&](const ToFix& t) { return t.is_for(e.frame, e.photo); });
        r.saw_made(e.frame, e.photo);
    }

    void operator()(const Event::Moved& e) {
        FrameRecord* f = existing(e.frame);
        // Checked before `fix_name`, so a move of a photo the frame no longer holds cannot change
        // its fixed name.
        if (!f || !f->holds(e.photo)) return;
        r.fix_name(e.frame, e.album, e.name, true);
        f = existing(e.frame);
        f->photo->album = e.album;
        f->photo->name = e.name;
        if (e.adopted) f->photo->adopted = true;
    }

    void operator()(const Event::Stored& e) {
        // `sent` must match too, so a row about an earlier version does not mark a later
        // replacement as stored.
        if (FrameRecord* f = existing(e.frame); f && f->holds(e.photo) && f->photo->sent == e.sent)
            f->photo->stored = e.stored;
    }

    void operator()(const Event::FixDone& e) {
        std::vector<ToFix> taken;
        std::vector<ToFix> rest;
        for (ToFix& t : r.to_fix) (t.is_for(e.frame, e.photo) ? taken : rest).push_back(std::move(t));
        r.to_fix = std::move(rest);
        // With no open entry the event changes nothing, and the seen mark and the read-back flag
        // stay as they are.
        if (taken.empty()) return;
        r.seen.erase({e.frame, e.photo});
        // A read-back is skipped only if every entry taken was a delete because of
        // `in_another_album`; one entry of another kind is enough to require it.
        bool needs_read_back = std::any_of(taken.begin(), taken.end(), [](const ToFix& t) {
            const auto* del = std::get_if<Fix::Delete>(&t.fix.value);
            return !del || del->why != Wrong::in_another_album;
        });
        for (ToFix& t : taken) r.fixed.push_back(std::move(t));
        if (FrameRecord* f = existing(e.frame); needs_read_back && f && f->holds(e.photo)) f->read_back_due = true;
    }

    void operator()(const Event::Spent& e) {
        r.spent_bytes = sat::plus(r.spent_bytes, e.bytes);
        r.spent_active_ms = sat::plus(r.spent_active_ms, e.active_ms);
    }

    void operator()(const Event::LetGo& e) {
        r.let_go_to_fix = e.to_fix;
        r.let_go_failed = e.failed;
    }

    void operator()(const Event::Stopped& e) {
        // A stop counts only during a run. `Begun` and `Ended` both clear it, so it cannot outlast
        // the run it belongs to.
        if (r.in_progress) r.stop = Stop{e.remedy, e.cause, at_ms};
    }

    void operator()(const Event::Cleared&) { r.cleared = true; }
};

}  // namespace

// Empties the attempt and its time in every case, but records a loss only for a pending attempt.
void FrameRecord::lose_the_attempt(bool cut) {
    std::optional<std::int64_t> sent_at = std::exchange(sending_at_ms, std::nullopt);
    auto taken = std::exchange(attempt, std::nullopt);
    if (!taken || !taken->pending()) return;
    const Attempt::Pending& p = *taken->pending();
    // A lost replacement is noted against the photo it was to replace, not as a lost name, and
    // only while the frame has a photo.
    if (p.replacing) {
        if (photo) lost_replaces.push_back(LostReplace{photo->photo, p.sent, sent_at.value_or(0), cut});
        return;
    }
    // Keeps one entry per album and name, with the time of the latest loss.
    erase_if_in(lost_names, [&](const LostName& l) { return l.album == p.album && l.name == p.name; });
    lost_names.push_back(LostName{p.name, p.album, sent_at.value_or(0), cut});
}

std::uint64_t FrameRecord::lost_replaces_since(std::int64_t at_ms) const {
    // The time limit is exclusive and attempts cut by a stop are left out. With uncut losses at
    // 100 and 200 and a replacement pending since 300, asking from 100 gives 2.
    auto count = static_cast<std::uint64_t>(std::count_if(
        lost_replaces.begin(), lost_replaces.end(), [&](const LostReplace& l) { return !l.cut && l.at_ms > at_ms; }));
    const Attempt::Pending* p = attempt ? attempt->pending() : nullptr;
    if (p && p->replacing && sending_at_ms.value_or(0) > at_ms) ++count;
    return count;
}

Record Record::of(std::span<const Row> rows) {
    Record record;
    for (const Row& row : rows) record.replay(row);
    return record;
}

void Record::apply(const Event& event, std::int64_t at_ms) {
    // Every event changes at most the frame it names: the index is mended
    // from that frame's codes and photo before and after.
    const std::string* name = std::visit(
        [](const auto& e) -> const std::string* {
            if constexpr (requires { e.frame; })
                return &e.frame;
            else
                return nullptr;
        },
        event.value);
    // The albums a frame is tied to: where its photo is, where its attempt is pending.
    auto albums_of = [](const FrameRecord& f) {
        std::set<AlbumId> out;
        if (f.photo) out.insert(f.photo->album);
        if (const Attempt::Pending* pending = f.attempt ? f.attempt->pending() : nullptr) out.insert(pending->album);
        return out;
    };
    // These are copies because the visit changes the frame's own sets, which would leave nothing
    // to compare with.
    std::set<PasswordId> had_codes;
    std::optional<PhotoId> had_photo;
    std::set<AlbumId> had_albums;
    if (name)
        if (auto f = frames.find(*name); f != frames.end()) {
            had_codes = f->second.passwords;
            if (f->second.photo) had_photo = f->second.photo->photo;
            had_albums = albums_of(f->second);
        }
    std::visit(Applier{*this, at_ms}, event.value);
    if (!name) return;
    const std::string& frame = *name;
    std::set<PasswordId> codes;
    std::optional<PhotoId> photo;
    std::set<AlbumId> albums;
    if (auto f = frames.find(frame); f != frames.end()) {
        codes = f->second.passwords;
        if (f->second.photo) photo = f->second.photo->photo;
        albums = albums_of(f->second);
    }
    // Also removes a key whose last frame has gone, so the lookups do not collect empty sets.
    auto drop = [&frame](auto& by, const auto& key) {
        if (auto it = by.find(key); it != by.end() && it->second.erase(frame) && it->second.empty()) by.erase(it);
    };
    // Going from codes {1, 2} to {2, 3} drops the frame from 1 and inserts it under 2 and 3, where
    // the insert under 2 changes nothing.
    if (codes != had_codes) {
        for (PasswordId code : had_codes)
            if (!codes.contains(code)) drop(index.by_code, code);
        for (PasswordId code : codes) index.by_code[code].insert(frame);
    }
    if (photo != had_photo) {
        if (had_photo) drop(index.by_photo, *had_photo);
        if (photo) index.by_photo[*photo].insert(frame);
    }
    if (albums != had_albums) {
        for (AlbumId album : had_albums)
            if (!albums.contains(album)) drop(index.by_album, album);
        for (AlbumId album : albums) index.by_album[album].insert(frame);
    }
}

const std::set<std::string>& Record::filed_under(PasswordId code) const {
    // An unknown code gets this shared empty set, so a reference can be returned without adding a
    // key. A reference into the index may go stale with the next `apply`.
    static const std::set<std::string> none;
    auto it = index.by_code.find(code);
    return it == index.by_code.end() ? none : it->second;
}

const std::set<std::string>& Record::holding(const PhotoId& photo) const {
    static const std::set<std::string> none;
    auto it = index.by_photo.find(photo);
    return it == index.by_photo.end() ? none : it->second;
}

const std::set<std::string>& Record::tied_to(AlbumId album) const {
    static const std::set<std::string> none;
    auto it = index.by_album.find(album);
    return it == index.by_album.end() ? none : it->second;
}

void Record::fix_name(const std::string& frame, AlbumId album, const std::string& name, bool taken) {
    // The list grows only when the emplace adds something, so repeats leave `names` in order of
    // first use.
    if (index.name_uses[album].emplace(name, frame).second) names[album].push_back(NameUse{name, frame});
    FrameRecord& f = frames[frame];
    bool now_taken = taken;
    // A name once taken stays taken when it is fixed again with `false` for the same album.
    // Another name or album starts as not taken.
    if (!taken)
        now_taken = f.fixed_name && f.fixed_name->album == album && f.fixed_name->name == name && f.fixed_name->taken;
    f.fixed_name = FixedName{name, album, now_taken};
}

void Record::saw_made(const std::string& frame, const PhotoId& photo) {
    // Marks only what is in `fixed`, which is also what `marked_unseen` and the next `Begun`
    // compare it with.
    bool marked = std::any_of(fixed.begin(), fixed.end(), [&](const ToFix& t) { return t.is_for(frame, photo); });
    if (marked) seen.insert({frame, photo});
}

std::optional<Standing> Record::standing() const {
    if (begun == 0) return std::nullopt;
    Standing out;
    out.run_frames = run_frames;
    out.run_bytes = run_bytes;
    out.photos = static_cast<std::uint64_t>(
        std::count_if(frames.begin(), frames.end(), [](const auto& f) { return f.second.photo.has_value(); }));
    out.to_fix = to_fix;
    out.fixed = fixed;
    // Tested before `discarded`, so a run in progress shows as stopped or uploading whatever the
    // earlier runs left.
    if (in_progress) {
        if (stop)
            out.state = Standing::Stopped{stop->remedy, stop->cause, stop->at_ms};
        else
            out.state = Standing::Uploading{};
        return out;
    }
    if (discarded) {
        Standing::Discarded d;
        for (const std::string& name : failed) d.failed.push_back(left_frame_of(*this, name));
        d.ended_at_ms = ended_at_ms.value_or(0);
        out.state = std::move(d);
        return out;
    }
    Standing::Ended ended;
    for (const std::string& name : failed) {
        LeftFrame left = left_frame_of(*this, name);
        // A failed frame that holds a photo counts as unconfirmed, even with no known reason.
        // `Unplaced`, or having no photo, puts it under not uploaded.
        bool unplaced = left.why && std::holds_alternative<FailedWhy::Unplaced>(left.why->value);
        auto f = frames.find(name);
        bool has_photo = f != frames.end() && f->second.photo.has_value();
        (!unplaced && has_photo ? ended.unconfirmed : ended.not_uploaded).push_back(std::move(left));
    }
    ended.ended_at_ms = ended_at_ms.value_or(0);
    out.state = std::move(ended);
    return out;
}

FrameRecord Record::frame(const std::string& name) const {
    auto at = frames.find(name);
    return at == frames.end() ? FrameRecord{} : at->second;
}

bool Record::lists(const std::string& frame, const PhotoId& photo, const Fix& fix, const FixAbout& about) const {
    return std::any_of(to_fix.begin(), to_fix.end(),
                       [&](const ToFix& t) { return t.is_for(frame, photo) && t.fix == fix && t.about == about; });
}

// Looks only at the photo the frame holds now; entries left from an earlier photo do not count.
bool Record::listed_to_fix(const std::string& frame) const {
    auto at = frames.find(frame);
    if (at == frames.end() || !at->second.photo) return false;
    const PhotoId& photo = at->second.photo->photo;
    return std::any_of(to_fix.begin(), to_fix.end(), [&](const ToFix& t) { return t.is_for(frame, photo); });
}

std::vector<ToFix> Record::marked_unseen() const {
    std::vector<ToFix> out;
    for (const ToFix& t : fixed)
        if (!seen.contains({t.frame, t.photo})) out.push_back(t);
    return out;
}

std::vector<NameUse> Record::names_in(AlbumId album) const {
    auto at = names.find(album);
    return at == names.end() ? std::vector<NameUse>{} : at->second;
}

// Different albums may share a name, so the best place over all of them is taken. Case is ignored,
// and albums with no recorded name are skipped.
std::uint32_t Record::highest_place(std::string_view album_name) const {
    std::string wanted = unicode::lowercase_text(album_name);
    std::uint32_t best = 0;
    for (const auto& [album, p] : places) {
        if (!p.name || *p.name != wanted) continue;
        std::uint64_t count = p.names.size();
        // The count is capped before it is narrowed, so a huge one cannot wrap to a small place.
        // An album with highest order 7 and 9 names gives 9.
        auto names_count = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, 4294967295u));
        best = std::max({best, p.highest, names_count});
    }
    return best;
}

}  // namespace zev::upload::ledger
