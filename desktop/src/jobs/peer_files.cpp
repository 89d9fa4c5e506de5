/*
 * Counts one device's journal directories on disk, folds the remembered mailbox passes into a
 * summary, and turns the result into wire form and JSON. peer_files is the entry: it looks up the
 * filed key, copies the observed map, runs both folds over that copy and then walks the disk. The
 * count sees the disk only through DirectoryWalk, so the same loop serves the system's listing or
 * another one. Trouble with one entry raises state_was_lost and the count goes on; a root that
 * exists but will not open gives no count at all.
 */
#include "desktop/src/jobs/peer_files.hpp"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <limits>
#include <system_error>

#include "core/saturating/saturating.hpp"
#include "store/peers/pull.hpp"
#include "wire/records.hpp"

namespace zev::jobs {

namespace {

// Compares b with the room left above a, so the test itself cannot wrap. With a at 4294967290 the
// room is 5, so adding 10 gives 4294967295.
std::uint32_t add(std::uint32_t a, std::uint32_t b) {
    return b > std::numeric_limits<std::uint32_t>::max() - a ? std::numeric_limits<std::uint32_t>::max() : a + b;
}

// An optional "+" or "-", then one or more digits, within the signed 64-bit range.
bool names_a_job(std::string_view name) {
    std::string_view digits = name;
    const bool negative = !digits.empty() && digits.front() == '-';
    // One sign at most comes off: "+-5" leaves "-5", whose "-" then fails the digit loop.
    if (!digits.empty() && (digits.front() == '+' || negative)) digits.remove_prefix(1);
    if (digits.empty()) return false;
    for (char c : digits)
        if (c < '0' || c > '9') return false;
    // from_chars reads a "-" but not a "+".
    const std::string_view number = negative ? name : digits;
    std::int64_t value = 0;
    // The minus is parsed along with the digits because the signed range is lopsided:
    // "-9223372036854775808" fits, while its digits alone would be out of range.
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    return error == std::errc() && end == number.data() + number.size();
}

// Reads the length of each sequence from its lead byte, then checks that the bytes after it are
// continuation bytes. For C3 A9, C3 >> 5 is 6, so the length is 2, and A9 >> 6 is 2, so the pair
// passes.
bool valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        std::size_t length = byte < 0x80           ? 1
                             : (byte >> 5) == 0x6  ? 2
                             : (byte >> 4) == 0xE  ? 3
                             : (byte >> 3) == 0x1E ? 4
                                                   : 0;
        // A length of 0 means the byte cannot start a sequence. The second test refuses text cut
        // off inside a character, and keeps the loop below from reading past the end.
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return false;
        i += length;
    }
    return true;
}

wire::PeerHoldings to_wire(const PeerHoldings& held) {
    if (const auto* counts = std::get_if<PeerCounts>(&held.value))
        return wire::PeerHoldings::counted({.detail = {.jobs = counts->jobs,
                                                       .peers = counts->peers,
                                                       .frozen = counts->frozen,
                                                       .stateWasLost = counts->state_was_lost}});
    if (std::holds_alternative<PeerHoldings::NoKey>(held.value)) return wire::PeerHoldings::this_machine_has_no_key();
    // Reached by elimination, so an alternative added to the variant would also go out as
    // could-not-be-read until it gets its own test.
    return wire::PeerHoldings::could_not_be_read();
}

wire::LastPass to_wire(const LastPass& pass) {
    std::vector<wire::StrandedInJob> stranded;
    stranded.reserve(pass.stranded.size());
    for (const auto& s : pass.stranded)
        stranded.push_back({.job = s.job.value, .deviceId = s.device_id, .batchIndex = sat::signed_of(s.batch_index)});
    return {.resumedWhole = pass.resumed_whole,
            .endedAtThePageCeiling = pass.ended_at_the_page_ceiling,
            .stranded = std::move(stranded),
            .observedAtMs = pass.observed_at_ms};
}

wire::Unopenable to_wire(const Unopenable& unopenable) {
    if (std::holds_alternative<Unopenable::NoPassSinceLaunch>(unopenable.value))
        return wire::Unopenable::no_pass_since_launch();
    if (std::holds_alternative<Unopenable::EveryOneOpened>(unopenable.value))
        return wire::Unopenable::every_one_opened();
    // std::get throws on any other alternative; the two tests above leave only the mailbox.
    const auto& mailbox = std::get<UnopenedMailbox>(unopenable.value);
    return wire::Unopenable::would_not_open(
        {.detail = {.job = mailbox.job.value, .why = to_wire(mailbox.why), .observedAtMs = mailbox.observed_at_ms}});
}

}  // namespace

std::optional<LastPass> folded(const ObservedMap& observed) {
    std::optional<LastPass> out;
    for (const auto& [job, entry] : observed) {
        const auto* read = std::get_if<Journals::Read>(&entry.journals.value);
        if (!read) continue;
        // The first read entry seeds the time. Left at its default of 0, observed_at_ms would win
        // every std::min against a later clock value.
        if (!out) {
            out = LastPass{};
            out->observed_at_ms = entry.asked_at_ms;
        }
        // The summary is as old as its oldest part: entries asked at 500 and 300 give 300.
        out->observed_at_ms = std::min(out->observed_at_ms, entry.asked_at_ms);
        // One job that did not resume whole makes the summary false, and below, one that hit the
        // ceiling makes it true. The defaults in LastPass are the neutral starting values for this
        // "and" and "or".
        out->resumed_whole = out->resumed_whole && read->resume_was_whole;
        out->ended_at_the_page_ceiling = out->ended_at_the_page_ceiling || read->ended_at_the_page_ceiling;
        for (const auto& peer : read->stranded) out->stranded.push_back({job, peer.device_id, peer.batch_index});
    }
    return out;
}

Unopenable last_unopened(const ObservedMap& observed) {
    // An empty map is answered apart from one where nothing failed, so "no pass yet" is not shown
    // as "every one opened".
    if (observed.empty()) return Unopenable{Unopenable::NoPassSinceLaunch{}};
    std::optional<UnopenedMailbox> latest;
    for (const auto& [job, entry] : observed) {
        // Declared inside the loop so that one job's reason cannot carry over to the next. An
        // entry holding neither kind of failure leaves it empty and is skipped.
        std::optional<WhyNotOpened> why;
        if (const auto* closed = std::get_if<MailboxNotOpened>(&entry.journals.value)) why = WhyNotOpened{*closed};
        if (const auto* asked = std::get_if<NotAsked>(&entry.journals.value)) why = WhyNotOpened{*asked};
        if (!why) continue;
        // Ascending job order: a later entry at the same instant wins the tie.
        if (!latest || entry.asked_at_ms >= latest->observed_at_ms)
            latest = UnopenedMailbox{job, *why, entry.asked_at_ms};
    }
    if (!latest) return Unopenable{Unopenable::EveryOneOpened{}};
    return Unopenable{*latest};
}

namespace {

// Owns the open DIR and closes it on destruction. Copying is deleted because two owners would
// close the same handle twice.
class SystemWalk final : public DirectoryWalk {
public:
    SystemWalk(DIR* dir, std::filesystem::path path) : dir_(dir), path_(std::move(path)) {}
    SystemWalk(const SystemWalk&) = delete;
    SystemWalk& operator=(const SystemWalk&) = delete;
    ~SystemWalk() override { ::closedir(dir_); }

    Step next() override {
        constexpr int failures_in_a_row = 8;
        for (;;) {
            // After the eighth failure in a row was answered as Failed, the next call answers End
            // without reading. failed_ then stays at 8, so later calls answer End too.
            if (failed_ >= failures_in_a_row) return End{};
            // readdir returns null both at the end and on an error, and leaves errno alone at the
            // end. Without this reset, an old errno would make a normal end look like a failure.
            errno = 0;
            const dirent* entry = ::readdir(dir_);
            if (!entry) {
                if (errno == 0) return End{};
                ++failed_;
                return Failed{};
            }
            // Any entry that reads, "." and ".." included, starts the run of failures again from
            // zero.
            failed_ = 0;
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            // The name views storage that the next readdir may overwrite, so it is copied into the
            // path here.
            Entry out{path_ / std::string(name), std::nullopt};
            std::error_code error;
            // A link reports itself and not its target, so a link to a directory is not counted as
            // a job.
            const auto status = std::filesystem::symlink_status(out.path, error);
            if (!error) out.type = status.type();
            return out;
        }
    }

private:
    DIR* dir_;
    std::filesystem::path path_;
    int failed_ = 0;
};

}  // namespace

std::expected<std::unique_ptr<DirectoryWalk>, std::string> walk_of(const std::filesystem::path& dir, bool& missing) {
    missing = false;
    DIR* opened = ::opendir(dir.c_str());
    if (!opened) {
        // Saved at once, since later calls may change errno before the message is made.
        const int error = errno;
        missing = error == ENOENT;
        return std::unexpected(std::generic_category().message(error));
    }
    return std::make_unique<SystemWalk>(opened, dir);
}

std::expected<PeerCounts, std::string> counted(const std::filesystem::path& journal_root) {
    bool missing = false;
    auto walk = walk_of(journal_root, missing);
    if (!walk) {
        // A root that does not exist is an ordinary zero, with state_was_lost left false.
        if (missing) return PeerCounts{};
        return std::unexpected(walk.error());
    }
    return counted(**walk);
}

// Ends only when the walk answers End; Failed steps are noted and passed over, so a DirectoryWalk
// that fails forever must end itself, as SystemWalk does.
PeerCounts counted(DirectoryWalk& root) {
    PeerCounts counts;
    for (;;) {
        DirectoryWalk::Step step = root.next();
        if (std::holds_alternative<DirectoryWalk::End>(step)) break;
        if (std::holds_alternative<DirectoryWalk::Failed>(step)) {
            counts.state_was_lost = true;
            continue;
        }
        const auto& entry = std::get<DirectoryWalk::Entry>(step);
        // Tested before the name, so an entry of unknown type marks the state as lost even where
        // its name is no job's.
        if (!entry.type) {
            counts.state_was_lost = true;
            continue;
        }
        const std::string name = entry.path.filename().string();
        // Anything else in the root is skipped without a mark: a directory called "notes", or a
        // plain file called "42".
        if (!valid_utf8(name) || !names_a_job(name) || *entry.type != std::filesystem::file_type::directory) continue;
        // Counted before its files are read, so a job whose peers will not read still adds to jobs
        // but nothing to peers or frozen.
        counts.jobs = add(counts.jobs, 1);
        if (!peers::read_pull_state(entry.path)) counts.state_was_lost = true;
        const auto status_of_peers = peers::peers_status(entry.path);
        if (!status_of_peers) {
            counts.state_was_lost = true;
            continue;
        }
        counts.peers = add(counts.peers, sat::u32(status_of_peers->peers));
        counts.frozen = add(counts.frozen, sat::u32(status_of_peers->frozen));
        if (status_of_peers->unreadable > 0) counts.state_was_lost = true;
    }
    return counts;
}

PeersReadout peer_files(const Rosters& rosters, MachineKeys& keys) {
    const auto filed = keys.filed_public_key();
    // observed answers a copy, so the slow disk walk below runs without the lock.
    const ObservedMap memory = rosters.observed();  // one hold of the lock for both folds
    // Starts as could-not-be-read, which stands if the key lookup fails or the root will not list;
    // only the branches below replace it.
    PeersReadout out{PeerHoldings{PeerHoldings::CouldNotBeRead{}}, folded(memory), last_unopened(memory)};
    // Two layers: filed is empty of a value when the lookup failed, while a lookup that worked may
    // still find no key. Only the second is NoKey.
    if (filed && !*filed) {
        out.held = PeerHoldings{PeerHoldings::NoKey{}};
    } else if (filed) {
        if (auto counts = counted(rosters.where().journal_root((*filed)->compressed())))
            out.held = PeerHoldings{*counts};
    }
    return out;
}

wire::PeersReadout to_wire(const PeersReadout& readout) {
    std::optional<wire::LastPass> last_pass;
    if (readout.last_pass) last_pass = to_wire(*readout.last_pass);
    return {.held = to_wire(readout.held), .lastPass = std::move(last_pass), .unopenable = to_wire(readout.unopenable)};
}

json::Out to_json(const PeersReadout& readout) { return wire::to_json(to_wire(readout)); }

}  // namespace zev::jobs
