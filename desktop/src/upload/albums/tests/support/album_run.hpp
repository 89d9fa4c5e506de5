#pragma once

// One job's run as the album reads and the album making see it, over the
// fake platform, for tests.

#include "desktop/src/upload/albums/making.hpp"
#include "net/tests/support/fake_spending.hpp"
#include "provider/tests/support/fake_platform.hpp"

namespace zev::upload::albums::testing {

using namespace zev::testing;

using upload::albums::AlbumState;
using ::zev::AlbumId;
using ::zev::PasswordId;
using Halt = upload::ledger::Halt;

class AlbumRun final : public upload::albums::AlbumMaking {
public:
    explicit AlbumRun(testing::FakePlatform& fake)
        : platform_(GotPhoto::at(fake.base())), tokens_(Tokens::of(spending_, "ann")), run_{*tokens_,
                                                                                            spending_,
                                                                                            [] { return std::optional<::zev::Halt>(); },
                                                                                            [] { return std::optional<::zev::Halt>(); },
                                                                                            pace_,
                                                                                            pace_mutex_,
                                                                                            nullptr} {
        rules_.name_replaced = {{U'/', U'-'}, {U'\\', U'-'}};
        rules_.name_limit = 120;
    }
    JobId job() const override { return JobId{7}; }
    const GotPhoto& platform() const override { return platform_; }
    Requests& requests() override { return requests_; }
    RunRequests& run_requests() override { return run_; }
    std::optional<Halt> interruption() override { return std::nullopt; }
    std::map<PasswordId, SubjectId> planned_subjects() override { return {}; }
    AlbumState& albums() override { return state; }
    Clock& clock() override { return clock_; }
    const Upload& naming_rules() const override { return rules_; }
    std::set<AlbumId> albums_held() override { return held; }
    std::optional<Halt> may_bind(const std::string& key, AlbumId album) override {
        if (refuse_binding.contains(album)) return Halt::job(upload::ledger::JobStop::IntoAlbumForEveryone{{key}});
        return std::nullopt;
    }
    std::set<AlbumId> refuse_binding;

    AlbumState state;
    std::set<AlbumId> held;

private:
    testing::FakeSpending spending_{LoginToken{"ann", "tok"}};
    Transport transport_ = *Transport::make(::zev::testing::test_user_agent());
    SystemClock clock_;
    Requests requests_{transport_, clock_, [] {}, {}, [](Clock::Instant) {}};
    GotPhoto platform_;
    Upload rules_;
    std::unique_ptr<Tokens> tokens_;
    Concurrency pace_{10};
    std::mutex pace_mutex_;
    RunRequests run_;
};

}  // namespace zev::upload::albums::testing
