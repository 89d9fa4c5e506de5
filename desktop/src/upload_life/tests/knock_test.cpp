/*
 * Tests the reachability knock in two halves. The first makes real TLS handshakes with a loopback
 * server, using certificates created on the spot, to show which chains, names and addresses count
 * as an answer. The second runs the Watch on hand-moved clocks with a scripted knock, and records
 * the occasions it asks for. There a Runs object holds the stop and the back-off, while the Scene
 * supplies time, session, host and answer.
 */
#include <stdexcept>
#include <gtest/gtest.h>

#include <botan/auto_rng.h>
#include <botan/ecdsa.h>
#include <botan/pkcs8.h>
#include <botan/x509_ca.h>
#include <botan/x509self.h>
#include <botan/x509cert.h>
#include <httplib.h>
#include <arpa/inet.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "desktop/src/upload_life/knock.hpp"
#include "core/support/tests/support/spin.hpp"

namespace zev::upload::life {
namespace ZEV_TEST_FILE {

// A key and certificate made here with Botan: a CA, or a server
// certificate for `name` signed by a CA.
struct Made {
    std::unique_ptr<Botan::Private_Key> key;
    // Empty until make() has filled it, so the PEM helpers may be called only after that.
    std::optional<Botan::X509_Certificate> cert;
    std::string cert_pem() const { return cert->PEM_encode(); }
    std::string key_pem() const { return Botan::PKCS8::PEM_encode(*key); }
};

// `ca` null makes a self-signed CA named `name`.
void make(Made& made, const std::string& name, const Made* ca) {
    Botan::AutoSeeded_RNG rng;
    made.key = std::make_unique<Botan::ECDSA_PrivateKey>(rng, Botan::EC_Group("secp256r1"));
    Botan::X509_Cert_Options options(name);
    if (!ca) {
        // Marks the certificate as a CA's, without which it could not stand as the issuer in a
        // verified chain.
        options.CA_key();
        made.cert = Botan::X509::create_self_signed_cert(options, *made.key, "SHA-256", rng);
        return;
    }
    // The host name goes in as a DNS alternative name, which is what a client matches against the
    // host it asked for.
    options.dns = name;
    options.add_ex_constraint("PKIX.ServerAuth");
    const auto request = Botan::X509::create_cert_req(options, *made.key, "SHA-256", rng);
    Botan::X509_CA authority(*ca->cert, *ca->key, "SHA-256", rng);
    // Validity starts an hour back, so a certificate used in the same second it was made is
    // already valid, and ends a day ahead.
    const auto now = std::chrono::system_clock::now();
    made.cert = authority.sign_request(request, rng, Botan::X509_Time(now - std::chrono::hours(1)),
                                       Botan::X509_Time(now + std::chrono::hours(24)));
}

// A loopback TLS server on 127.0.0.1 with the given certificate.
class TlsServer {
public:
    // The files must be complete before SSLServer reads them; each temporary stream closes at the
    // end of its own statement, which flushes it.
    TlsServer(const Made& server, const std::filesystem::path& dir) {
        std::ofstream(dir / "cert.pem") << server.cert_pem();
        std::ofstream(dir / "key.pem") << server.key_pem();
        http_ = std::make_unique<httplib::SSLServer>((dir / "cert.pem").c_str(), (dir / "key.pem").c_str());
        http_->Get(
            "/", [](const httplib::Request&, httplib::Response& response) { response.set_content("", "text/plain"); });
        // Binding happens before the thread starts, so the port the system picked is known to the
        // caller and the listening thread merely accepts on it.
        port = static_cast<std::uint16_t>(http_->bind_to_any_port("127.0.0.1"));
        thread_ = std::thread([this] { http_->listen_after_bind(); });
        // Holds the constructor until the server accepts connections, so a handshake right after
        // it can't fail for being early.
        if (!zev::spin_until([&] { return http_->is_running(); }))
            throw std::runtime_error("the loopback TLS server did not start");
    }
    ~TlsServer() {
        // Stopping makes listen_after_bind return; joining first would wait forever.
        http_->stop();
        thread_.join();
    }
    std::uint16_t port = 0;

private:
    std::unique_ptr<httplib::SSLServer> http_;
    std::thread thread_;
};

// Builds by hand the kind of address that resolve() gives, so a test can choose the list and its
// order. The port is stored in network byte order, and the length tells connect that this is an
// IPv4 address.
SocketAddress loopback(const char* ip, std::uint16_t port) {
    SocketAddress out;
    auto* in = reinterpret_cast<sockaddr_in*>(&out.address);
    in->sin_family = AF_INET;
    in->sin_port = htons(port);
    ::inet_pton(AF_INET, ip, &in->sin_addr);
    out.length = sizeof(sockaddr_in);
    return out;
}

class Knock : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() / ("zev-knock-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        make(ca, "Zev Test CA", nullptr);
        make(stranger_ca, "Stranger CA", nullptr);
        // The second CA is left out of the trust, so its certificates are well formed but chain to
        // nothing accepted.
        trusted = ca.cert_pem();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
    Made ca, stranger_ca;
    std::string trusted;  // PEM
};

TEST_F(Knock, AnswersOnlyWhenTheServerCertificateChainsToTheTrustAndNamesTheHost) {
    struct Case {
        const char* what;
        const char* name;
        bool by_trusted_ca;
        bool answered;
    };
    // The two failing rows each differ from the good one in a single respect, the signer or the
    // name, so a wrong answer points at that check.
    const Case cases[] = {
        {"good certificate", "localhost", true, true},
        {"certificate by an untrusted CA", "localhost", false, false},
        {"certificate for another name", "elsewhere.test", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Made server;
        make(server, c.name, c.by_trusted_ca ? &ca : &stranger_ca);
        // Lives for one pass of the loop: its destructor stops the server before the next case
        // overwrites the same two files.
        TlsServer tls(server, dir);
        EXPECT_EQ(handshake_at("localhost", tls.port, resolve("localhost", tls.port), trusted), c.answered);
    }
}

TEST_F(Knock, TriesEveryAddressTheHostResolvesTo) {
    Made server;
    make(server, "localhost", &ca);
    TlsServer tls(server, dir);
    // Nothing listens on 127.0.0.2; the second address answers.
    const std::vector<SocketAddress> addresses{loopback("127.0.0.2", tls.port), loopback("127.0.0.1", tls.port)};
    EXPECT_TRUE(handshake_at("localhost", tls.port, addresses, trusted));
    // The first address alone fails, which proves that the success above came from moving on to
    // the second.
    EXPECT_FALSE(handshake_at("localhost", tls.port, {addresses[0]}, trusted));
    EXPECT_FALSE(handshake_at("localhost", tls.port, {}, trusted));
    // The list still contains the answering address, so it is the malformed host that makes this
    // fail.
    EXPECT_FALSE(handshake_at("bad host/name", tls.port, addresses, trusted));
    // The system's roots do not know the test CA.
    EXPECT_FALSE(handshake("localhost", tls.port));
}

// The watch on fake clocks.
struct Scene {
    std::shared_ptr<Runs> runs = std::make_shared<Runs>();
    Instant mono = Instant{} + std::chrono::hours(1);
    WallInstant wall = WallInstant{} + std::chrono::hours(500000);
    bool holding = true;
    bool answers = false;
    std::optional<std::pair<std::string, std::uint16_t>> host = std::pair<std::string, std::uint16_t>{"up.test", 443};
    std::vector<Occasion> asked;
    int knocks = 0;

    WatchNeeds needs() {
        return {runs,
                [this] { return mono; },
                [this] { return wall; },
                [this] { return holding; },
                [this] { return host; },
                [this](const std::string& knocked, std::uint16_t port) {
                    EXPECT_EQ(knocked, "up.test");
                    EXPECT_EQ(port, 443);
                    ++knocks;
                    return answers;
                },
                [this](Occasion occasion) { asked.push_back(occasion); }};
    }
    // The clocks advance separately because a sleep shows as wall time running ahead of monotonic
    // time.
    void tick(std::chrono::seconds wall_ran, std::chrono::seconds mono_ran) {
        wall += wall_ran;
        mono += mono_ran;
    }
};

TEST(WayBackWatch, AskForARunAfterASleepOfMoreThanSixtySeconds) {
    Scene scene;
    Watch watch(scene.needs());
    scene.tick(std::chrono::seconds(90), std::chrono::seconds(30));  // exactly 60 s
    watch.check();
    EXPECT_TRUE(scene.asked.empty());
    // The wall clock gains 91 - 30 = 61 s on the monotonic one, just over the limit that the 60 s
    // above did not pass.
    scene.tick(std::chrono::seconds(91), std::chrono::seconds(30));
    watch.check();
    EXPECT_EQ(scene.asked, std::vector<Occasion>{Occasion::Woke});
    scene.tick(std::chrono::seconds(-500), std::chrono::seconds(30));  // a wall clock set back is no sleep
    watch.check();
    EXPECT_EQ(scene.asked.size(), 1u);
}

TEST(WayBackWatch, KnocksOnTheBackOffAndTurnsAnAnswerIntoAWayBack) {
    Scene scene;
    Watch watch(scene.needs());
    // A run has to be started before it can end with a stop, and the stop is what sets the first
    // knock time.
    ASSERT_TRUE(scene.runs->ask(Occasion::Launched, scene.mono));
    scene.runs->ended(RunOutcome{QueueStop{QueueStop::Unreachable{}}}, 0, scene.mono);
    const Instant stopped = scene.mono;
    // Knocks land on the first tick at or after each knock time:
    // 30 s after the stop, then 60, 120, 240, 480, 900 and 900 s apart.
    std::vector<long> knocked_at;
    // A hundred ticks cover 3000 s, enough for the seventh knock at 2730 s, and also bound the
    // loop should knocks cease.
    for (int tick = 0; tick < 100 && knocked_at.size() < 7; ++tick) {
        scene.tick(std::chrono::seconds(30), std::chrono::seconds(30));
        const int before = scene.knocks;
        watch.check();
        if (scene.knocks != before)
            knocked_at.push_back(std::chrono::duration_cast<std::chrono::seconds>(scene.mono - stopped).count());
    }
    EXPECT_EQ(knocked_at, (std::vector<long>{30, 90, 210, 450, 930, 1830, 2730}));
    EXPECT_TRUE(scene.asked.empty());

    scene.holding = false;  // no knock without a session
    // The last wait was 900 s, so a knock is due now and the missing session alone holds it back.
    scene.tick(std::chrono::seconds(900), std::chrono::seconds(900));
    watch.check();
    EXPECT_EQ(scene.knocks, 7);

    scene.holding = true;
    scene.answers = true;
    // Time has not moved since the check before: the knock was still due and goes out once the
    // session is back, making it the eighth.
    watch.check();
    EXPECT_EQ(scene.asked, std::vector<Occasion>{Occasion::WayBack});

    scene.asked.clear();
    scene.host.reset();  // no upload host counts as unanswered
    // Read before the check, since an unanswered knock doubles it up to the cap.
    const auto back_off = scene.runs->back_off();
    watch.check();
    // Still eight, because without a host there is nothing to call the knock function with.
    EXPECT_EQ(scene.knocks, 8);
    EXPECT_EQ(scene.runs->back_off(), std::min(back_off * 2, longest_back_off));
}

}  // namespace
}  // namespace zev::upload::life
