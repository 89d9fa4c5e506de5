// A roster download of a large job over loopback: 10,000 subjects in pages of
// 100 and 10,000 access codes, the roster and the codes sealed and written
// with full syncs. The journals step finds no device key, so no relay is
// asked. The target is under 2 s a download. The counts can be changed with
// ZEV_BENCH_SUBJECTS.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "desktop/src/jobs/download.hpp"
#include "net/tests/support/manual_clock.hpp"

namespace {

using namespace zev;
using namespace zev::jobs;

// Read from the environment at each call, so the page handlers, the check on each download and the
// final counter agree only while the variable stays the same during a run. Text that does not
// start with a number counts as 0.
std::int64_t subject_count() {
    const char* text = std::getenv("ZEV_BENCH_SUBJECTS");
    return text ? std::atoll(text) : 10000;
}

// A request without a page gives empty text, on which stoul throws. Pages count from 1.
std::uint32_t page_of(const httplib::Request& req) {
    return static_cast<std::uint32_t>(std::stoul(req.get_param_value("page")));
}

// Subjects and codes of job 7, 100 a page, as the platform lists them.
class Platform {
public:
    Platform() {
        server_.Get("/v4/jobs/7/subjects", [](const httplib::Request& req, httplib::Response& res) {
            // Page 1 starts at id 1 and page 2 at id 101. With 10,000 subjects page 100 covers
            // 9901 to 10000, and page 101 starts past the end and answers an empty array.
            const std::int64_t first = (static_cast<std::int64_t>(page_of(req)) - 1) * 100 + 1;
            std::string body = "[";
            for (std::int64_t id = first; id < first + 100 && id <= subject_count(); ++id) {
                // A body longer than its opening bracket already holds a row, so a comma is due.
                if (body.size() > 1) body += ",";
                // The remainder by 40 spreads the subjects over Class 0 to Class 39, 250 in each
                // at the usual count.
                body += R"({"id":)" + std::to_string(id) + R"(,"first_name":"Ann)" + std::to_string(id) +
                        R"(","last_name":"Lee","institution":"Oak","group":"Class )" + std::to_string(id % 40) +
                        R"(","teacher":"Ms Hill","identifier":")" + std::to_string(id) + "\"}";
            }
            res.set_content(body + "]", "application/json");
        });
        server_.Get("/v4/passwords", [](const httplib::Request& req, httplib::Response& res) {
            const std::int64_t first = (static_cast<std::int64_t>(page_of(req)) - 1) * 100 + 1;
            std::string body = "[";
            for (std::int64_t id = first; id < first + 100 && id <= subject_count(); ++id) {
                if (body.size() > 1) body += ",";
                // One active code for each subject, told apart by the multiplied id: subject 3 has
                // code-23757.
                body += R"({"id":)" + std::to_string(id) + R"(,"code":"code-)" + std::to_string(id * 7919) +
                        R"(","subject_id":)" + std::to_string(id) + R"(,"type":"photo","active":true})";
            }
            res.set_content(body + "]", "application/json");
        });
        // Headers and body go out in separate writes: without this, Nagle and
        // delayed acknowledgements add some 40 ms to every page.
        server_.set_tcp_nodelay(true);
        // The port is bound before the thread starts, so base() already names the right port when
        // the constructor returns.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~Platform() {
        // The stop must come before the join: it ends the listening loop, and without it the join
        // would wait for good.
        server_.stop();
        thread_.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v4"; }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

class Spend final : public net::Spending {
public:
    std::optional<net::LoginToken> token_to_spend() override { return net::LoginToken{"ann", "t"}; }
    std::optional<std::string> holding_login() override { return "ann"; }
    void renew_after_a_refusal(std::int64_t) override {}
};

// Files the same login that Spend holds, at both times download asks, so the run is never taken
// for somebody else's. The single studio is the one the roster is filed under.
class Filed final : public SignIn {
public:
    std::optional<FiledLogin> filed_login() override { return FiledLogin{"ann", {StudioId{1}}}; }
    net::Spending& spending() override { return spend_; }

private:
    Spend spend_;
};

class NoTags final : public TagRereads {
public:
    // An empty set, unlike none, says the photos were read and none lost its match. The count then
    // ends at 0 without asking naming_nobody.
    std::optional<std::set<std::string>> taken_from(std::string_view, JobId, const sealed::SealingKey&) override {
        return std::set<std::string>{};
    }
    void retag(std::string_view, JobId, const sealed::SealingKey&) override {}
    std::optional<std::uint32_t> naming_nobody(std::string_view, JobId, const sealed::SealingKey&,
                                               const std::set<std::string>&) override {
        return 0;
    }
};

// Sealing works, so the roster and the codes can be written, while the public key reads as a
// success that holds no key.
class NoDeviceKey final : public MachineKeys {
public:
    device::KeychainResult<sealed::SealingKey> sealing_key() override { return key(); }
    device::KeychainResult<std::optional<device::DevicePublicKey>> filed_public_key() override {
        return std::optional<device::DevicePublicKey>();
    }
    device::KeychainResult<device::DeviceSigningKey> signing_key() override {
        return std::unexpected(keychain::KeychainRefusal::unsupported());
    }
    static sealed::SealingKey key() {
        std::array<std::uint8_t, 32> bytes{};
        bytes.fill(5);
        return sealed::SealingKey(bytes);
    }
};

class Quiet final : public Saying {
public:
    void step(DownloadStep) override {}
};

class NoSender final : public service::Sender {
public:
    service::Reply send(const service::Request&) override { return {}; }
};

void BM_download_10k_subjects_and_codes(benchmark::State& state) {
    Platform platform;
    // The process id in the folder name keeps two runs at the same time out of each other's files.
    const auto root = std::filesystem::temp_directory_path() / ("zev-download-bench-" + std::to_string(::getpid()));
    auto transport = net::Transport::make("Zev/bench", net::TransportLimits{}).value();
    Rosters rosters(Where::under(root), transport, provider::GotPhoto::at(platform.base()));
    Filed sign_in;
    NoTags tags;
    NoDeviceKey keys;
    NoSender sender;
    zev::net::testing::ManualClock clock;
    // The needs refer to the stubs above, so the stubs have to outlive them.
    DownloadNeeds needs{sign_in, tags, keys, RelayLine{"http://127.0.0.1:1/", sender, clock}};
    Job job;
    job.id = JobId{7};
    Quiet quiet;
    for (auto _ : state) {
        // All iterations share one root, so the first writes into a new folder and the later ones
        // meet the files of the one before.
        const Downloaded done = download(rosters, needs, job, NoDeviceKey::key(), 1, quiet);
        const auto* kept = std::get_if<Downloaded::Kept>(&done.value);
        // A refusal, missing codes or a wrong count fails the run, so an early way out is not
        // reported as a fast download.
        if (!kept || !kept->codes || kept->subjects != subject_count()) state.SkipWithError("not kept");
    }
    state.counters["subjects"] = static_cast<double>(subject_count());
    std::filesystem::remove_all(root);
}
// The count is fixed at five, as each iteration is a whole download with its disk writes.
BENCHMARK(BM_download_10k_subjects_and_codes)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
