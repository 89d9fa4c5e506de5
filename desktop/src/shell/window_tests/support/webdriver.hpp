#pragma once

// A small WebDriver client for the tests that drive the real application
// program from outside, as a photographer would: WebKitWebDriver is started
// on a free loopback port, and each session starts the program with
// "--automation" (the driver names its inspector address in the program's
// environment, which is inherited from the test's own: the loopback
// platform, relay, keyring and data home reach the program that way).

#include <gtest/gtest.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/sealed/base64.hpp"
#include "core/support/tests/support/spin.hpp"

extern char** environ;

namespace zev::shell::testing {

using namespace zev::testing;

// A port nobody listens on now (asked of the system, then let go).
inline int free_loopback_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    at.sin_port = 0;
    socklen_t size = sizeof at;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("no free loopback port");
    }
    ::close(fd);
    return ntohs(at.sin_port);
}

// Waits until no copy of the program holds the instance lock at `lock` (the
// data folder's "instance.lock"), so a next start finds the folder free
// rather than a copy on its way out, which it would only ask to come
// forward; whether it came free within `bound`. A child process blocks on
// the lock, so the wait ends the moment the holder lets it go.
inline bool wait_until_unlocked(const std::filesystem::path& lock,
                                std::chrono::seconds bound = std::chrono::seconds(60)) {
    const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;
    const pid_t child = ::fork();
    if (child == 0) ::_exit(::flock(fd, LOCK_EX) == 0 ? 0 : 1);
    ::close(fd);
    if (child < 0) return false;
    const int ended = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    pollfd watch{ended, POLLIN, 0};
    const bool came_free =
        ended >= 0 && ::poll(&watch, 1, static_cast<int>(std::chrono::milliseconds(bound).count())) == 1;
    if (!came_free) ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (ended >= 0) ::close(ended);
    return came_free && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class WebDriver {
public:
    // Starts WebKitWebDriver and waits until it answers its status, for at
    // most a minute.
    WebDriver() : port_(free_loopback_port()), client_("127.0.0.1", port_) {
        const std::string port = "--port=" + std::to_string(port_);
        char* argv[] = {const_cast<char*>("WebKitWebDriver"), const_cast<char*>(port.c_str()), nullptr};
        if (::posix_spawnp(&pid_, "WebKitWebDriver", nullptr, nullptr, argv, environ) != 0)
            throw std::runtime_error("WebKitWebDriver could not be started");
        client_.set_read_timeout(std::chrono::seconds(300));
        // The driver says nothing when it is ready, and a connect to a port
        // not yet listened on is refused at once: its status is asked until
        // it answers.
        if (!poll_until([this] {
                auto res = client_.Get("/status");
                return res && res->status == 200;
            })) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            throw std::runtime_error("WebKitWebDriver did not answer");
        }
    }
    ~WebDriver() {
        if (session_) end();
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    WebDriver(const WebDriver&) = delete;
    WebDriver& operator=(const WebDriver&) = delete;

    // A new session: the program started with "--automation" and `args`.
    // Script calls may then run for up to `script_limit`.
    void start(const std::string& binary, std::chrono::seconds script_limit = std::chrono::seconds(240)) {
        nlohmann::json ask = {
            {"capabilities",
             {{"alwaysMatch", {{"webkitgtk:browserOptions", {{"binary", binary}, {"args", {"--automation"}}}}}}}}};
        const nlohmann::json value = call("POST", "/session", ask);
        session_ = value.at("sessionId").get<std::string>();
        call("POST", path("/timeouts"), {{"script", script_limit.count() * 1000}});
    }

    // Ends the session: the driver closes the window it was handed and
    // lets the program go.
    void end() {
        const std::string ended = path("");
        session_.reset();
        (void)client_.Delete(ended);
    }

    // Runs `body` in the page as an async function body whose `arguments`
    // are `args` and the driver's resolving callback last; answers what it
    // passed to that callback.
    nlohmann::json run(const std::string& body, const nlohmann::json& args = nlohmann::json::array()) {
        return call("POST", path("/execute/async"), {{"script", body}, {"args", args}});
    }

    // A picture of the window as the driver takes it, written as PNG.
    void picture(const std::filesystem::path& file) {
        const std::string text = call("GET", path("/screenshot"), nullptr).get<std::string>();
        auto bytes = sealed::decode_base64(text);
        if (!bytes) throw std::runtime_error("the screenshot was not base64");
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    }

private:
    std::string path(const std::string& rest) const { return "/session/" + session_.value_or("") + rest; }

    // Answers the reply's "value"; a WebDriver error throws with its words.
    nlohmann::json call(const std::string& method, const std::string& where, const nlohmann::json& body) {
        httplib::Result res = method == "GET"
                                  ? client_.Get(where)
                                  : client_.Post(where, body.is_null() ? "{}" : body.dump(), "application/json");
        if (!res) throw std::runtime_error(method + " " + where + ": no answer from WebKitWebDriver");
        nlohmann::json reply = nlohmann::json::parse(res->body, nullptr, false);
        if (reply.is_discarded()) throw std::runtime_error(method + " " + where + ": " + res->body);
        if (res->status != 200) throw std::runtime_error(method + " " + where + ": " + reply.dump());
        return reply.value("value", nlohmann::json());
    }

    int port_;
    pid_t pid_ = -1;
    httplib::Client client_;
    std::optional<std::string> session_;
};

}  // namespace zev::shell::testing
