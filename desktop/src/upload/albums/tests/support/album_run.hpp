/*
 * Implements AlbumMaking with mostly fixed answers, so that album code runs through the net
 * request classes while the platform and the spending are fakes. The job is 7, nothing interrupts
 * it and no subjects are planned. Tests steer a run through held and refuse_binding, and read from
 * state what the album code recorded.
 */
#pragma once

// One job's run as the album reads and the album making see it, over the
// fake platform, for tests.

#include "desktop/src/upload/albums/making.hpp"
#include "net/tests/support/fake_spending.hpp"
#include "provider/tests/support/fake_platform.hpp"

namespace zev::upload::albums::testing {

using upload::albums::AlbumState;
using ::zev::provider::AlbumId;
using ::zev::provider::PasswordId;
using Halt = upload::ledger::Halt;

class AlbumRun final : public upload::albums::AlbumMaking {
public:
    explicit AlbumRun(provider::testing::FakePlatform& fake)
        : platform_(provider::GotPhoto::at(fake.base())),
          tokens_(net::Tokens::of(spending_, "ann")),
          run_{*tokens_,
               spending_,
               [] { return std::optional<::zev::net::Halt>(); },
               [] { return std::optional<::zev::net::Halt>(); },
               pace_,
               pace_mutex_,
               nullptr} {
        // Both slashes become a hyphen, so "Class 4/A" is named "Class 4-A".
        rules_.name_replaced = {{U'/', U'-'}, {U'\\', U'-'}};
        rules_.name_limit = 120;
    }
    JobId job() const override { return JobId{7}; }
    const provider::GotPhoto& platform() const override { return platform_; }
    net::Requests& requests() override { return requests_; }
    net::RunRequests& run_requests() override { return run_; }
    std::optional<Halt> interruption() override { return std::nullopt; }
    std::map<PasswordId, SubjectId> planned_subjects() override { return {}; }
    // Hands out the public member itself, so a test sees each change the album code makes.
    AlbumState& albums() override { return state; }
    net::Clock& clock() override { return clock_; }
    const roster::Upload& naming_rules() const override { return rules_; }
    std::set<AlbumId> albums_held() override { return held; }
    std::optional<Halt> may_bind(const std::string& key, AlbumId album) override {
        // A refused album halts with a stop that carries the key it was asked for under; any other
        // album may be bound.
        if (refuse_binding.contains(album)) return Halt::job(upload::ledger::JobStop::IntoAlbumForEveryone{{key}});
        return std::nullopt;
    }
    std::set<AlbumId> refuse_binding;

    AlbumState state;
    std::set<AlbumId> held;

private:
    // Members are built in the order declared here: tokens_ needs spending_, and run_ dereferences
    // tokens_ and takes the pace and its mutex, so run_ has to come after them. The login "ann" is
    // the one the constructor asks tokens for.
    net::testing::FakeSpending spending_{net::LoginToken{"ann", "tok"}};
    net::Transport transport_ = *net::Transport::make(::zev::provider::testing::test_user_agent());
    net::SystemClock clock_;
    net::Requests requests_{transport_, clock_, [] {}, {}, [](net::Clock::Instant) {}};
    provider::GotPhoto platform_;
    roster::Upload rules_;
    std::unique_ptr<net::Tokens> tokens_;
    net::Concurrency pace_{10};
    std::mutex pace_mutex_;
    net::RunRequests run_;
};

}  // namespace zev::upload::albums::testing
