#include "desktop/src/jobs/journals.hpp"

#include "core/sealed/roster_cache.hpp"
#include "desktop/src/ipc/contract.hpp"
#include "store/cache/roster_cache.hpp"

namespace zev::jobs {

std::string_view word(NotAsked why) {
    switch (why) {
        case NotAsked::the_roster_would_not_open:
            return contract::NotAsked::the_roster_would_not_open;
        case NotAsked::the_roster_is_no_longer_there:
            return contract::NotAsked::the_roster_is_no_longer_there;
        case NotAsked::the_roster_could_not_be_trusted:
            return contract::NotAsked::the_roster_could_not_be_trusted;
        case NotAsked::the_roster_names_no_studio:
            return contract::NotAsked::the_roster_names_no_studio;
        case NotAsked::this_machine_has_no_key:
            return contract::NotAsked::this_machine_has_no_key;
        case NotAsked::the_key_could_not_be_read:
            return contract::NotAsked::the_key_could_not_be_read;
        case NotAsked::the_credentials_would_not_go_in_a_header:
            return contract::NotAsked::the_credentials_would_not_go_in_a_header;
        case NotAsked::the_app_is_too_old:
            return contract::NotAsked::the_app_is_too_old;
    }
    return contract::NotAsked::the_roster_would_not_open;
}

namespace {

// A case of `U` whose record `C` holds one "detail".
template <class C, class U>
json::Out tagged(contract::Word<U> outcome, json::Out detail) {
    contract::Case<U, C> out(outcome);
    out[C::detail] = std::move(detail);
    return std::move(out).done();
}

// The sealed roster's reading decides whether the mailbox may be addressed:
// only a roster that opens under this key, for this account and job, names
// the studio the mailbox lives under.
std::expected<StudioId, NotAsked> studio_of_sealed(const Where& where, std::string_view login, JobId job,
                                                   const sealed::SealingKey& key) {
    const auto path = store::roster_cache::roster_path(where.rosters / std::string(login), job);
    auto file = store::roster_cache::read_bounded(path);
    if (!file) {
        using F = store::roster_cache::RosterCacheFault::Kind;
        return std::unexpected(file.error().kind() == F::not_here ? NotAsked::the_roster_is_no_longer_there
                                                                  : NotAsked::the_roster_would_not_open);
    }
    auto opened = zev::roster_cache::open(key, login, job, *file);
    if (!opened) {
        using E = sealed::OpenFault::Kind;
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
    if (!opened->studio) return std::unexpected(NotAsked::the_roster_names_no_studio);
    return *opened->studio;
}

}  // namespace

json::Out to_json(const Journals& journals) {
    if (const auto* read = std::get_if<Journals::Read>(&journals.value))
        return tagged<contract::JournalsReadCase>(contract::Journals::read, directory::relay::to_json(*read));
    if (const auto* closed = std::get_if<MailboxNotOpened>(&journals.value))
        return tagged<contract::MailboxNotOpenedCase>(contract::Journals::not_opened,
                                                      std::string(directory::relay::word(*closed)));
    return tagged<contract::NotAskedCase>(contract::Journals::not_asked,
                                          std::string(word(std::get<NotAsked>(journals.value))));
}

json::Out to_json(const WhyNotOpened& why) {
    if (const auto* closed = std::get_if<MailboxNotOpened>(&why.value))
        return tagged<contract::MailboxNotOpenedCase>(contract::WhyNotOpened::not_opened,
                                                      std::string(directory::relay::word(*closed)));
    return tagged<contract::NotAskedCase>(contract::WhyNotOpened::not_asked,
                                          std::string(word(std::get<NotAsked>(why.value))));
}

Journals through_the_door(const Where& where, std::string_view login, JobId job, const sealed::SealingKey& key,
                          const device::DeviceSigningKey& device_key, const RelayLine& relay) {
    const device::DevicePublicKey& public_key = device_key.public_key();
    auto credentials = directory::DeviceCredentials::make(public_key.encoded(), device_key);
    if (!credentials) return Journals{NotAsked::the_credentials_would_not_go_in_a_header};

    // Read before anything is created: a roster that is gone (the job was
    // ended while the download ran) leaves no journal directory behind.
    auto studio = studio_of_sealed(where, login, job, key);
    if (!studio) return Journals{studio.error()};

    const auto directory = where.journal_root(public_key.compressed()) / std::to_string(job.value);
    const directory::relay::Mailbox mailbox{"gotphoto", *studio, job};
    auto report =
        directory::relay::pull_mailbox(directory, mailbox, *credentials, relay.base, relay.sender, relay.clock);
    if (!report) return Journals{report.error().kind};
    return Journals{std::move(*report)};
}

Journals journal_step(const Where& where, std::string_view login, JobId job, const sealed::SealingKey& key,
                      MachineKeys& keys, const RelayLine& relay) {
    auto filed = keys.filed_public_key();
    if (!filed) return Journals{NotAsked::the_key_could_not_be_read};
    if (!*filed) return Journals{NotAsked::this_machine_has_no_key};
    auto signing = keys.signing_key();
    if (!signing) return Journals{NotAsked::the_key_could_not_be_read};
    return through_the_door(where, login, job, key, *signing, relay);
}

}  // namespace zev::jobs
