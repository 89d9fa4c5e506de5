// A sign-in's password leaves no copy in freed memory, whatever the platform
// answers. AddressSanitizer keeps freed blocks out of reuse (its quarantine)
// and leaves their bytes as they were but for the first 8, so after each
// sign-in the process's memory is searched for the password, past its first
// 8 bytes, inside blocks that have been freed. The platform runs in a process
// of its own, so what it received is not in the memory searched.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstring>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "core/json/holding.hpp"
#include "desktop/src/app/session.hpp"
#include "desktop/src/app/tests/support/back.hpp"
#include "net/tests/support/h2_platform.hpp"
#include "provider/tests/support/fake_platform.hpp"
#include "session/keychain/secret_service.hpp"
#include "session/keychain/tests/support/private_keyring.hpp"
#include "session/signin/signing_in.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace zev::app {
namespace ZEV_TEST_FILE {

// Only unreserved characters, so the grant's form carries it as it is.
[[maybe_unused]] constexpr std::string_view password = "Unwiped-7f3c9d41-password-e28a5b06-tail";

// A loopback platform in a child process: forked before this process starts
// any thread, set up there, and ended when the test ends.
class PlatformProcess {
public:
    explicit PlatformProcess(const std::function<void(zev::provider::testing::FakePlatform&)>& setup) {
        int base_pipe[2];
        int hold_pipe[2];
        if (pipe(base_pipe) != 0 || pipe(hold_pipe) != 0) throw std::runtime_error("no pipe");
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("no fork");
        if (pid_ == 0) {
            close(base_pipe[0]);
            close(hold_pipe[1]);
            zev::provider::testing::FakePlatform fake;
            setup(fake);
            const std::string where = fake.base() + "\n" + fake.token_url();
            (void)!write(base_pipe[1], where.data(), where.size());
            close(base_pipe[1]);
            char byte;
            while (read(hold_pipe[0], &byte, 1) > 0) {
            }
            _exit(0);
        }
        close(base_pipe[1]);
        close(hold_pipe[0]);
        hold_ = hold_pipe[1];
        char buffer[256];
        ssize_t n;
        std::string where;
        while ((n = read(base_pipe[0], buffer, sizeof buffer)) > 0) where.append(buffer, static_cast<std::size_t>(n));
        close(base_pipe[0]);
        const auto line = where.find('\n');
        if (line == std::string::npos) return;
        settings_.api_base = where.substr(0, line);
        settings_.token_url = where.substr(line + 1);
        settings_.client_pair = R"({"client_id":"desk","client_secret":"s"})";
    }
    ~PlatformProcess() {
        close(hold_);
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    PlatformProcess(const PlatformProcess&) = delete;
    PlatformProcess& operator=(const PlatformProcess&) = delete;
    // Empty when the platform did not start.
    const PlatformSettings& settings() const { return settings_; }

private:
    pid_t pid_ = -1;
    int hold_ = -1;
    PlatformSettings settings_;
};

#if defined(__SANITIZE_ADDRESS__)
// What the search copies memory into: mapped once, never unmapped and outside
// the sanitizer's heap, so nothing it holds ever stands in a freed block.
constexpr std::size_t scratch_size = std::size_t{1} << 20;
char* scratch() {
    static char* const buffer =
        static_cast<char*>(mmap(nullptr, scratch_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    return buffer == MAP_FAILED ? nullptr : buffer;
}

// How often `needle` stands inside freed blocks of [from, to). The memory is
// read through `memory` (this process's "/proc/self/mem") a piece at a time,
// not touched: another thread (the HTTP/2 platform's, the allocator trimming
// an arena) may unmap a page or take its access away after the map was
// read, and a page gone then is passed over rather than faulting the search.
std::size_t freed_copies_in(int memory, std::uintptr_t from, std::uintptr_t to, std::string_view needle) {
    constexpr std::uintptr_t page = 4096;
    char* const buffer = scratch();
    const std::size_t n = needle.size();
    std::size_t found = 0;
    if (buffer == nullptr || n == 0) return 0;
    for (std::uintptr_t at = from; at + n <= to;) {
        const std::size_t want = std::min<std::uintptr_t>(scratch_size, to - at);
        const ssize_t got = pread(memory, buffer, want, static_cast<off_t>(at));
        if (got <= 0) {
            at = (at / page + 1) * page;  // this page is gone: on to the next
            continue;
        }
        const std::string_view piece(buffer, static_cast<std::size_t>(got));
        for (std::size_t i = piece.find(needle); i != std::string_view::npos; i = piece.find(needle, i + 1))
            if (__asan_address_is_poisoned(reinterpret_cast<const void*>(at + i))) ++found;
        // A copy across the piece's end is found whole in the next piece.
        const std::uintptr_t read_to = at + static_cast<std::uintptr_t>(got);
        if (read_to >= to) break;
        at = static_cast<std::size_t>(got) >= n ? read_to - (n - 1) : read_to;
    }
    return found;
}

// The copies of `secret`, past its first 8 bytes, in freed blocks of this
// process's writable memory (the sanitizer's own shadow left out).
std::size_t freed_copies(std::string_view secret = password) {
    const std::string_view needle = secret.substr(8);
    constexpr std::uintptr_t shadow_start = 0x00007fff8000;
    constexpr std::uintptr_t shadow_end = 0x10007fff8000;
    const int memory = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (memory < 0 || scratch() == nullptr) {
        ADD_FAILURE() << "this process's memory cannot be read: " << std::strerror(errno);
        if (memory >= 0) close(memory);
        return 0;
    }
    std::ifstream maps("/proc/self/maps");
    std::string line;
    std::size_t found = 0;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, perms;
        fields >> range >> perms;
        if (!perms.starts_with("rw")) continue;
        const auto dash = range.find('-');
        const std::uintptr_t start = std::stoull(range.substr(0, dash), nullptr, 16);
        const std::uintptr_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
        if (start < shadow_end && end > shadow_start) continue;
        found += freed_copies_in(memory, start, end, needle);
    }
    close(memory);
    return found;
}
#endif

TEST(PasswordMemory, NoCopyOfThePasswordIsFreedUnwipedAfterASignIn) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "freed memory is searched through AddressSanitizer's quarantine";
#else
    // Every platform first, before any thread of this process starts.
    PlatformProcess accepting([](zev::provider::testing::FakePlatform& fake) {
        fake.edit([](zev::provider::testing::FakeStudio& s) {
            s.users.push_back({"ann", std::string(password)});
            s.accounts = {5};
        });
    });
    PlatformProcess refusing([](zev::provider::testing::FakePlatform& fake) {
        fake.edit([](zev::provider::testing::FakeStudio& s) { s.users.push_back({"ann", "another password"}); });
    });
    PlatformProcess silent([](zev::provider::testing::FakePlatform& fake) {
        fake.edit([](zev::provider::testing::FakeStudio& s) { s.users.push_back({"ann", std::string(password)}); });
        fake.hang_up(1, "/oauth/access_token", "POST");
    });
    ASSERT_FALSE(accepting.settings().api_base.empty());
    ASSERT_FALSE(refusing.settings().api_base.empty());
    ASSERT_FALSE(silent.settings().api_base.empty());

    keychain::testing::PrivateKeyring keyring;
    struct Case {
        const char* name;
        const PlatformProcess& platform;
        bool signed_in;
    };
    const Case cases[] = {{"a sign-in", accepting, true}, {"a refusal", refusing, false}, {"no reply", silent, false}};
    // The page's request, as the shell receives it; held until the end, so
    // it never stands in freed memory itself.
    std::string request;
    request.reserve(128);
    request.append(R"({"username":"ann","password":")").append(password).append("\"}");
    // The search finds a copy freed unwiped: one made and freed here.
    const std::size_t none_yet = freed_copies();
    delete new std::string(password);
    const std::size_t before = freed_copies();
    ASSERT_EQ(before, none_yet + 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::testing::TempDir data;
        auto session = SessionService::open(data.path(), c.platform.settings(), desktop_user_agent("1.0"));
        ASSERT_TRUE(session) << session.error();
        {
            testing::Back back;
            back.state->manage(*session);
            auto arguments = json::parse_holding_secrets(request);
            ASSERT_TRUE(arguments);
            std::optional<ipc::Answer> answer;
            ipc::invoke(back.dispatcher, ipc::Call{"sign_in", std::move(*arguments), "main", back.page,
                                                   [&answer](ipc::Answer a) { answer = std::move(a); }});
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->json.find(password), std::string::npos);
            EXPECT_EQ(answer->json.find("\"signed-in\"") != std::string::npos, c.signed_in) << answer->json;
        }
        session->reset();
        EXPECT_EQ(freed_copies(), before) << "copies of the password freed unwiped after " << c.name;
    }
#endif
}

// The same over TLS with HTTP/2 offered by both ends, as the platform's
// servers offer it, and the renewal too: a refused sign-in, a sign-in and a
// renewal leave no copy of the password freed unwiped, nor of either refresh
// token (the one the renewal spends, the one it brings): not in the HTTP
// libraries, nor where the session reads a grant, holds it, or files it in
// the keychain and reads it back.
TEST(PasswordMemory, NoCopyOfThePasswordOrARefreshTokenIsFreedUnwipedOverHttp2) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "freed memory is searched through AddressSanitizer's quarantine";
#else
    // Held until the end, so they never stand in freed memory themselves.
    const std::string typed(password);
    const std::string spent = "Refresh-4b91e0c7-spent-by-the-renewal-d3a6f218";
    const std::string brought = "Refresh-9e27c5b0-brought-by-the-renewal-61f4ad3c";
    net::testing::Http2Platform platform("ann", typed, {spent, brought});

    keychain::testing::PrivateKeyring keyring;
    keychain::SecretServiceStore store;
    keychain::Items items(store);
    fs::testing::TempDir data;
    signin::Keychain secrets(items, data / "refresh.lock");
    auto transport = net::Transport::make(desktop_user_agent("1.0"), {}, platform.certificate());
    ASSERT_TRUE(transport) << transport.error();
    auto pair = signin::DeliveredPair::read(R"({"client_id":"desk","client_secret":"s"})");
    ASSERT_TRUE(pair);
    signin::SigningIn signing_in(signin::SigningIn::Setup{secrets, direct::TokenEndpoint{platform.token_url()},
                                                          platform.api_base(), *transport, std::move(*pair), &items});
    constexpr std::int64_t now = 1'700'000'000'000;

    const std::size_t passwords = freed_copies(typed);
    const std::size_t spent_copies = freed_copies(spent);
    const std::size_t brought_copies = freed_copies(brought);
    auto expect_none_freed = [&](const char* after) {
        EXPECT_EQ(freed_copies(typed), passwords) << "copies of the password freed unwiped after " << after;
        EXPECT_EQ(freed_copies(spent), spent_copies) << "copies of the spent refresh token after " << after;
        EXPECT_EQ(freed_copies(brought), brought_copies) << "copies of the new refresh token after " << after;
    };

    const signin::SessionView refused = signing_in.sign_in("bob", typed, now);
    EXPECT_FALSE(std::holds_alternative<signin::SignedIn>(refused.phase.arm)) << signin::write_view(refused);
    EXPECT_EQ(platform.requests(), std::vector<std::string>{"POST /oauth/access_token 1.1 400"});
    expect_none_freed("a refusal");

    const signin::SessionView signed_in = signing_in.sign_in("ann", typed, now);
    ASSERT_TRUE(std::holds_alternative<signin::SignedIn>(signed_in.phase.arm)) << signin::write_view(signed_in);
    // The session expires within the renewal window: it is due at once.
    const signin::SessionView renewed = signing_in.renew_if_due(now);
    ASSERT_TRUE(std::holds_alternative<signin::SignedIn>(renewed.phase.arm)) << signin::write_view(renewed);
    EXPECT_TRUE(std::get<signin::SignedIn>(renewed.phase.arm).renewable);
    // The grants go out as HTTP/1.1 on connections of their own; the reads
    // of the studios share the short client's HTTP/2 connection.
    EXPECT_EQ(platform.requests(),
              (std::vector<std::string>{"POST /oauth/access_token 1.1 200", "GET /v4/accounts 2.0 200",
                                        "POST /oauth/access_token 1.1 200", "GET /v4/accounts 2.0 200"}));
    expect_none_freed("a sign-in and a renewal");
#endif
}

// Two copies of the application on one data folder and one keyring (as when
// the second cannot take the instance lock) renewing at once: the second
// waits for the refresh lock while the first renews, then finds the renewed
// session filed and renews that one in place of the one it read first.
// Neither leaves a copy of a refresh token freed unwiped: not the first
// (shorter than its successors, so a buffer that held it is too small for
// them), nor the ones the two renewals bring.
TEST(PasswordMemory, NoCopyOfARefreshTokenIsFreedUnwipedByTwoCopiesRenewingAtOnce) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "freed memory is searched through AddressSanitizer's quarantine";
#else
    const std::string typed(password);
    const std::string first = "Refresh-71c04e9a-first";
    const std::string second = "Refresh-2d8b6f13-second-of-the-two-renewals-a40c";
    const std::string third = "Refresh-e5937a0d-third-of-the-two-renewals-7b12";
    net::testing::Http2Platform platform("ann", typed, {first, second, third});

    keychain::testing::PrivateKeyring keyring;
    fs::testing::TempDir data;
    auto transport = net::Transport::make(desktop_user_agent("1.0"), {}, platform.certificate());
    ASSERT_TRUE(transport) << transport.error();

    // The second copy waits for the lock until the first has renewed.
    std::mutex mutex;
    std::condition_variable changed;
    bool waiting = false;
    bool go_on = false;
    signin::LockWait wait_for_the_first;
    wait_for_the_first.sleep = [&](std::chrono::milliseconds pause) {
        {
            std::unique_lock lock(mutex);
            waiting = true;
            changed.notify_all();
            changed.wait(lock, [&] { return go_on; });
        }
        signin::LockWait::sleep_through_signals(pause);
    };
    struct Copy {
        keychain::SecretServiceStore store;
        keychain::Items items{store};
        signin::Keychain secrets;
        std::optional<signin::SigningIn> signing_in;
        Copy(const fs::testing::TempDir& data, signin::LockWait wait) : secrets(items, data / "refresh.lock", wait) {}
    };
    auto start = [&](Copy& copy) {
        auto pair = signin::DeliveredPair::read(R"({"client_id":"desk","client_secret":"s"})");
        ASSERT_TRUE(pair);
        copy.signing_in.emplace(signin::SigningIn::Setup{copy.secrets, direct::TokenEndpoint{platform.token_url()},
                                                         platform.api_base(), *transport, std::move(*pair),
                                                         &copy.items});
    };
    Copy one(data, {});
    Copy other(data, wait_for_the_first);
    start(one);
    start(other);
    ASSERT_TRUE(one.signing_in && other.signing_in);
    constexpr std::int64_t now = 1'700'000'000'000;

    const std::size_t firsts = freed_copies(first);
    const std::size_t seconds = freed_copies(second);
    const std::size_t thirds = freed_copies(third);

    // Every session the platform grants expires within the renewal window:
    // each copy finds the filed one due.
    ASSERT_TRUE(std::holds_alternative<signin::SignedIn>(one.signing_in->sign_in("ann", typed, now).phase.arm));
    std::optional<signin::SessionView> renewed_other;
    {
        std::optional<signin::RefreshHold> held = signin::hold_lock_file_now(data / "refresh.lock");
        ASSERT_TRUE(held && held->holds_lock());
        std::jthread renewing([&] { renewed_other = other.signing_in->renew_if_due(now); });
        // However the block ends, the second copy goes on (and the thread
        // is joined) after the first copy's renewal.
        struct LetGo {
            std::function<void()> go;
            ~LetGo() { go(); }
        } let_go{[&] {
            held.reset();
            {
                std::lock_guard lock(mutex);
                go_on = true;
            }
            changed.notify_all();
        }};
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, std::chrono::minutes(1), [&] { return waiting; }))
                << "the second copy never waited for the refresh lock";
        }
        held.reset();
        const signin::SessionView renewed_one = one.signing_in->renew_if_due(now);
        ASSERT_TRUE(std::holds_alternative<signin::SignedIn>(renewed_one.phase.arm)) << signin::write_view(renewed_one);
    }
    ASSERT_TRUE(renewed_other);
    ASSERT_TRUE(std::holds_alternative<signin::SignedIn>(renewed_other->phase.arm))
        << signin::write_view(*renewed_other);
    EXPECT_TRUE(std::get<signin::SignedIn>(renewed_other->phase.arm).renewable);
    // The second copy spent the token the first brought, not the one it read.
    EXPECT_EQ(platform.requests(),
              (std::vector<std::string>{"POST /oauth/access_token 1.1 200", "GET /v4/accounts 2.0 200",
                                        "POST /oauth/access_token 1.1 200", "GET /v4/accounts 2.0 200",
                                        "POST /oauth/access_token 1.1 200", "GET /v4/accounts 2.0 200"}));
    auto filed = one.signing_in->filed_session();
    ASSERT_TRUE(filed);
    EXPECT_EQ(filed->held.session.refresh_token, third);

    EXPECT_EQ(freed_copies(first), firsts) << "copies of the first refresh token freed unwiped";
    EXPECT_EQ(freed_copies(second), seconds) << "copies of the second refresh token freed unwiped";
    EXPECT_EQ(freed_copies(third), thirds) << "copies of the third refresh token freed unwiped";
#endif
}

// A platform, or a proxy in front of it, whose refusals repeat the form they
// refuse, inside an error as JSON or as the whole body: a refused sign-in
// brings the password back, a refused renewal the refresh token. Neither is
// left in freed memory by the reading of the refusal.
TEST(PasswordMemory, NoCopyOfASecretARefusalRepeatsIsFreedUnwiped) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "freed memory is searched through AddressSanitizer's quarantine";
#else
    using Refusals = net::testing::Http2Platform::Refusals;
    struct Case {
        const char* name;
        Refusals refusals;
        std::string refresh;
    };
    const Case cases[] = {
        {"inside a JSON error", Refusals::echoing_the_form, "Refresh-c8a1f4e2-revoked-repeated-in-json-05bd97"},
        {"as the whole body", Refusals::the_form_as_text, "Refresh-3f60b2d8-revoked-repeated-as-text-9e14ac"},
    };
    const std::string typed(password);
    keychain::testing::PrivateKeyring keyring;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        net::testing::Http2Platform platform("ann", typed, {c.refresh}, c.refusals);
        keychain::SecretServiceStore store;
        keychain::Items items(store);
        fs::testing::TempDir data;
        signin::Keychain secrets(items, data / "refresh.lock");
        auto transport = net::Transport::make(desktop_user_agent("1.0"), {}, platform.certificate());
        ASSERT_TRUE(transport) << transport.error();
        auto pair = signin::DeliveredPair::read(R"({"client_id":"desk","client_secret":"s"})");
        ASSERT_TRUE(pair);
        signin::SigningIn signing_in(signin::SigningIn::Setup{secrets, direct::TokenEndpoint{platform.token_url()},
                                                              platform.api_base(), *transport, std::move(*pair),
                                                              &items});
        constexpr std::int64_t now = 1'700'000'000'000;

        const std::size_t passwords = freed_copies(typed);
        const std::size_t refreshes = freed_copies(c.refresh);

        const signin::SessionView refused = signing_in.sign_in("bob", typed, now);
        using Code = signin::ProviderRefusal::Code;
        EXPECT_EQ(refused.standing,
                  signin::SessionStanding::failed(signin::SignInFault::Refused{{Code::credentials_refused}}))
            << signin::write_view(refused);
        EXPECT_EQ(freed_copies(typed), passwords) << "copies of the password freed unwiped after its refusal";

        const signin::SessionView signed_in = signing_in.sign_in("ann", typed, now);
        ASSERT_TRUE(std::holds_alternative<signin::SignedIn>(signed_in.phase.arm)) << signin::write_view(signed_in);
        platform.revoke_refresh_tokens();
        // A refresh token the platform refuses ends the session.
        const signin::SessionView renewal = signing_in.renew_if_due(now);
        EXPECT_TRUE(std::holds_alternative<signin::SessionStanding::Ended>(renewal.standing.arm))
            << signin::write_view(renewal);
        EXPECT_EQ(platform.requests(),
                  (std::vector<std::string>{"POST /oauth/access_token 1.1 400", "POST /oauth/access_token 1.1 200",
                                            "GET /v4/accounts 2.0 200", "POST /oauth/access_token 1.1 400"}));
        EXPECT_EQ(freed_copies(c.refresh), refreshes) << "copies of the refresh token freed unwiped after its refusal";
    }
#endif
}

}  // namespace ZEV_TEST_FILE
}  // namespace zev::app
