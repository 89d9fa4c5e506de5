/*
 * Runs the journal half of a roster download and turns its outcome into wire records. journal_step
 * gets the device key from the keychain; through_the_door then makes credentials, reads the studio
 * out of the sealed roster and pulls the mailbox into the job's journal directory. The first step
 * that fails ends the pass, and its reason becomes the value of the returned Journals. The to_wire
 * functions then map that value, whichever kind it holds, to the matching wire case.
 */
#include "desktop/src/jobs/journals.hpp"

#include "core/sealed/roster_cache.hpp"
#include "store/cache/roster_cache.hpp"
#include "wire/records.hpp"

namespace zev::jobs {

wire::NotAsked to_wire(NotAsked why) {
    using W = wire::NotAsked;
    switch (why) {
        case NotAsked::the_roster_would_not_open:
            return W::the_roster_would_not_open;
        case NotAsked::the_roster_is_no_longer_there:
            return W::the_roster_is_no_longer_there;
        case NotAsked::the_roster_could_not_be_trusted:
            return W::the_roster_could_not_be_trusted;
        case NotAsked::the_roster_names_no_studio:
            return W::the_roster_names_no_studio;
        case NotAsked::this_machine_has_no_key:
            return W::this_machine_has_no_key;
        case NotAsked::the_key_could_not_be_read:
            return W::the_key_could_not_be_read;
        case NotAsked::the_credentials_would_not_go_in_a_header:
            return W::the_credentials_would_not_go_in_a_header;
        case NotAsked::the_app_is_too_old:
            return W::the_app_is_too_old;
    }
    // Reached for a value outside the enum; the general roster reason stands in for it.
    return W::the_roster_would_not_open;
}

std::string_view word(NotAsked why) { return wire::word(to_wire(why)); }

namespace {

wire::MailboxNotOpenedCase not_opened(MailboxNotOpened kind) {
    switch (kind) {
        case MailboxNotOpened::already_being_read:
            return {.detail = wire::MailboxNotOpened::already_being_read};
        case MailboxNotOpened::could_not_be_stored:
            return {.detail = wire::MailboxNotOpened::could_not_be_stored};
        // Leaves the switch to share the final return, so an out-of-range kind is also reported as
        // could_not_be_read.
        case MailboxNotOpened::could_not_be_read:
            break;
    }
    return {.detail = wire::MailboxNotOpened::could_not_be_read};
}

// The sealed roster's reading decides whether the mailbox may be addressed:
// only a roster that opens under this key, for this account and job, names
// the studio the mailbox lives under.
std::expected<StudioId, NotAsked> studio_of_sealed(const Where& where, std::string_view login, JobId job,
                                                   const sealed::SealingKey& key) {
    const auto path = store::cache::roster_cache::roster_path(where.rosters / std::string(login), job);
    auto file = store::cache::roster_cache::read_bounded(path);
    // A missing file is kept apart from other read failures, because it can simply mean the job
    // was ended meanwhile. Anything else that stops the read is reported as a roster that would
    // not open.
    if (!file) {
        using F = store::cache::roster_cache::RosterCacheFault::Kind;
        return std::unexpected(file.error().kind() == F::not_here ? NotAsked::the_roster_is_no_longer_there
                                                                  : NotAsked::the_roster_would_not_open);
    }
    auto opened = zev::sealed::roster_cache::open(key, login, job, *file);
    if (!opened) {
        using E = sealed::OpenFault::Kind;
        // A different envelope version is reported as the app being too old. A wrong key and a
        // body that will not parse share one answer, that the roster could not be trusted; the
        // remaining kinds fall to the general one.
        switch (opened.error().envelope()->kind) {
            case E::other_version:
                return std::unexpected(NotAsked::the_app_is_too_old);
            case E::not_sealed_under_key:
            case E::body_unparsable:
                return std::unexpected(NotAsked::the_roster_could_not_be_trusted);
            default:
                return std::unexpected(NotAsked::the_roster_would_not_open);
        }
    }
    // A roster can open properly and still carry no studio. The mailbox is addressed by studio and
    // job, so there is nothing to ask for.
    if (!opened->studio) return std::unexpected(NotAsked::the_roster_names_no_studio);
    return *opened->studio;
}

}  // namespace

wire::Journals to_wire(const Journals& journals) {
    if (const auto* read = std::get_if<Journals::Read>(&journals.value))
        return wire::Journals::read({.detail = relay::to_wire(*read)});
    if (const auto* closed = std::get_if<MailboxNotOpened>(&journals.value))
        return wire::Journals::not_opened(not_opened(*closed));
    // With the other two alternatives ruled out, the value must be NotAsked. A fourth alternative
    // added to the variant would still compile here and make std::get throw, so it needs its own
    // branch above.
    return wire::Journals::not_asked({.detail = to_wire(std::get<NotAsked>(journals.value))});
}

json::Out to_json(const Journals& journals) { return wire::to_json(to_wire(journals)); }

wire::WhyNotOpened to_wire(const WhyNotOpened& why) {
    if (const auto* closed = std::get_if<MailboxNotOpened>(&why.value))
        return wire::WhyNotOpened::not_opened(not_opened(*closed));
    return wire::WhyNotOpened::not_asked({.detail = to_wire(std::get<NotAsked>(why.value))});
}

json::Out to_json(const WhyNotOpened& why) { return wire::to_json(to_wire(why)); }

// Nothing is sent or created until both the credentials and the studio are in hand, so the earlier
// failures leave the disk as it was.
Journals through_the_door(const Where& where, std::string_view login, JobId job, const sealed::SealingKey& key,
                          const device::DeviceSigningKey& device_key, const RelayLine& relay) {
    const device::DevicePublicKey& public_key = device_key.public_key();
    auto credentials = relay::DeviceCredentials::make(public_key.encoded(), device_key);
    if (!credentials) return Journals{NotAsked::the_credentials_would_not_go_in_a_header};

    // Read before anything is created: a roster that is gone (the job was
    // ended while the download ran) leaves no journal directory behind.
    auto studio = studio_of_sealed(where, login, job, key);
    if (!studio) return Journals{studio.error()};

    // The directory is the device's journal root plus the job number in decimal, so job 4711 ends
    // in /4711. Rosters::holdings derives its journal root from the same compressed key, and the
    // two must agree for a reading to find what is filed here.
    const auto directory = where.journal_root(public_key.compressed()) / std::to_string(job.value);
    const relay::Mailbox mailbox{"gotphoto", *studio, job};
    auto report = relay::pull_mailbox(directory, mailbox, *credentials, relay.base, relay.sender, relay.clock);
    // The error's kind is a MailboxNotOpened, and its type alone selects that alternative of the
    // variant.
    if (!report) return Journals{report.error().kind};
    return Journals{std::move(*report)};
}

Journals journal_step(const Where& where, std::string_view login, JobId job, const sealed::SealingKey& key,
                      MachineKeys& keys, const RelayLine& relay) {
    // Asked before signing_key so that a machine with no key filed is told apart from a keychain
    // that refuses, and so that signing_key is not called when there is no key to fetch.
    auto filed = keys.filed_public_key();
    if (!filed) return Journals{NotAsked::the_key_could_not_be_read};
    if (!*filed) return Journals{NotAsked::this_machine_has_no_key};
    // A public key was found a moment ago, so a failure here counts as a key that could not be
    // read, not as a missing one.
    auto signing = keys.signing_key();
    if (!signing) return Journals{NotAsked::the_key_could_not_be_read};
    return through_the_door(where, login, job, key, *signing, relay);
}

}  // namespace zev::jobs
