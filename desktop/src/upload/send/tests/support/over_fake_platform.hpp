#pragma once

// One job's platform side over the loopback fake platform, as the send tests'
// runs read it: the request path, the tokens and the pace their requests go
// through. Each test's run derives from it for the interface it stands for.

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "net/tests/support/fake_spending.hpp"
#include "provider/tests/support/fake_platform.hpp"

namespace zev::upload::send::testing {

// Photo id number `n`.
inline provider::PhotoId photo(int n) {
    char id[40];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", n);
    return *provider::PhotoId::parse(id);
}

template <class Run>
class OverFakePlatform : public Run {
public:
    explicit OverFakePlatform(zev::provider::testing::FakePlatform& fake)
        : platform_(provider::GotPhoto::at(fake.base())),
          tokens_(net::Tokens::of(spending_, "ann")),
          run_{*tokens_,
               spending_,
               [] { return std::optional<::zev::net::Halt>(); },
               [] { return std::optional<::zev::net::Halt>(); },
               pace_,
               pace_mutex_,
               nullptr} {}

    JobId job() const override { return JobId{7}; }
    const provider::GotPhoto& platform() const override { return platform_; }
    net::Requests& requests() override { return requests_; }
    net::RunRequests& run_requests() override { return run_; }
    std::optional<ledger::Halt> interruption() override { return std::nullopt; }

protected:
    zev::net::testing::FakeSpending spending_{net::LoginToken{"ann", "tok"}};
    net::Transport transport_ = *net::Transport::make(::zev::provider::testing::test_user_agent());
    net::SystemClock clock_;
    net::Requests requests_{transport_, clock_, [] {}, {}, [](net::Clock::Instant) {}};
    provider::GotPhoto platform_;
    std::unique_ptr<net::Tokens> tokens_;
    net::Concurrency pace_{4};
    std::mutex pace_mutex_;
    net::RunRequests run_;
};

}  // namespace zev::upload::send::testing
