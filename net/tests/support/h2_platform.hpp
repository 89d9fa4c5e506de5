#pragma once

// The loopback platform over TLS of h2_platform.mjs, run by node in a
// process of its own (so nothing it receives stands in this process's
// memory): it offers HTTP/2 and HTTP/1.1 by ALPN with a self-signed
// certificate for 127.0.0.1 that it makes at start, answers the password and
// refresh grants for one login and GET /v4/accounts, and notes each request
// with the HTTP version it came in. Made to echo, its token endpoint's
// refusals repeat the form they refuse.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zev::net::testing {

class Http2Platform {
public:
    // How the token endpoint's refusals read: its error alone, or with the
    // form they refuse repeated inside, or the form itself as their body.
    enum class Refusals : unsigned char { plain, echoing_the_form, the_form_as_text };

    // Grants `login` with `password`; the grants hand out `refresh_tokens`
    // in turn. Throws std::runtime_error when the platform does not start
    // within a minute.
    Http2Platform(const std::string& login, const std::string& password, const std::vector<std::string>& refresh_tokens,
                  Refusals refusals = Refusals::plain) {
        std::string dir_template = (std::filesystem::temp_directory_path() / "zev-h2-XXXXXX").string();
        if (!::mkdtemp(dir_template.data())) throw std::runtime_error("no folder for the loopback platform");
        dir_ = dir_template;
        const std::string script = std::string(ZEV_SOURCE_DIR) + "/net/tests/support/h2_platform.mjs";
        std::vector<std::string> args{"node", script};
        if (refusals == Refusals::echoing_the_form) args.emplace_back("--echo");
        if (refusals == Refusals::the_form_as_text) args.emplace_back("--echo-text");
        args.insert(args.end(), {dir_.string(), login, password});
        args.insert(args.end(), refresh_tokens.begin(), refresh_tokens.end());
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);

        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        const int spawned = ::posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        output_ = out[0];
        if (spawned != 0) {
            pid_ = -1;
            throw std::runtime_error("node did not start");
        }
        const std::string port = line(std::chrono::minutes(1));
        if (port.empty()) throw std::runtime_error("the loopback platform did not start");
        origin_ = "https://127.0.0.1:" + port;
        std::ifstream cert(dir_ / "cert.pem");
        std::stringstream pem;
        pem << cert.rdbuf();
        certificate_ = pem.str();
    }
    ~Http2Platform() {
        if (input_ >= 0) ::close(input_);  // the platform ends when its input closes
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
        if (output_ >= 0) ::close(output_);
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    Http2Platform(const Http2Platform&) = delete;
    Http2Platform& operator=(const Http2Platform&) = delete;

    std::string token_url() const { return origin_ + "/oauth/access_token"; }
    std::string api_base() const { return origin_ + "/v4"; }
    // The platform's certificate, PEM: the one a client must trust.
    const std::string& certificate() const { return certificate_; }

    // The requests answered since the last call, one "METHOD PATH VERSION
    // STATUS" each (VERSION "2.0" or "1.1"). Each is noted before its answer
    // leaves, so every request whose answer has arrived is among them.
    std::vector<std::string> requests() {
        std::vector<std::string> out = std::move(noted_);
        noted_.clear();
        for (std::string next = line(std::chrono::milliseconds(0)); !next.empty();
             next = line(std::chrono::milliseconds(0)))
            out.push_back(next);
        return out;
    }

    // Revokes every refresh token handed out so far: the platform refuses
    // each from now on. Throws std::runtime_error when the platform does not
    // confirm within a minute.
    void revoke_refresh_tokens() {
        constexpr std::string_view command = "revoke\n";
        if (::write(input_, command.data(), command.size()) != static_cast<ssize_t>(command.size()))
            throw std::runtime_error("the loopback platform took no command");
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
            std::string next = line(std::max(left, std::chrono::milliseconds(0)));
            if (next.empty()) throw std::runtime_error("the loopback platform did not revoke");
            if (next == "revoked") return;
            noted_.push_back(std::move(next));
        }
    }

private:
    // The next whole line of the platform's output, waiting up to `within`
    // for it; empty when none came.
    std::string line(std::chrono::milliseconds within) {
        const auto give_up = std::chrono::steady_clock::now() + within;
        for (;;) {
            if (const auto end = pending_.find('\n'); end != std::string::npos) {
                std::string whole = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return whole;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
            pollfd ready{output_, POLLIN, 0};
            if (::poll(&ready, 1, static_cast<int>(std::max<long>(left.count(), 0))) <= 0) return {};
            char buffer[512];
            const ssize_t n = ::read(output_, buffer, sizeof buffer);
            if (n <= 0) return {};
            pending_.append(buffer, static_cast<std::size_t>(n));
        }
    }

    std::filesystem::path dir_;
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string pending_;
    std::vector<std::string> noted_;  // requests read while waiting for a confirmation
    std::string origin_;
    std::string certificate_;
};

}  // namespace zev::net::testing
