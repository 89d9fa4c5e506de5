#include "session/keychain/tests/support/private_keyring.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include <libsecret/secret.h>

#include "core/support/tests/support/spin.hpp"
#include "session/keychain/secret_service.hpp"

extern char** environ;

namespace zev::keychain::testing {
namespace {

constexpr std::string_view keyring_password = "zev-test-keyring\n";

struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        read = fds[0];
        write = fds[1];
    }
    ~Pipe() {
        if (read >= 0) ::close(read);
        if (write >= 0) ::close(write);
    }
    void close_write() {
        ::close(write);
        write = -1;
    }
};

// This process's environment with `overrides` (NAME=value) put in place of
// any entries of the same names, and DISPLAY left out.
std::vector<std::string> environment_with(const std::vector<std::string>& overrides) {
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) {
        std::string_view entry(*e);
        std::string_view name = entry.substr(0, entry.find('='));
        bool replaced = name == "DISPLAY" || name == "WAYLAND_DISPLAY";
        for (const auto& o : overrides)
            if (o.substr(0, o.find('=')) == name) replaced = true;
        if (!replaced) out.emplace_back(entry);
    }
    out.insert(out.end(), overrides.begin(), overrides.end());
    return out;
}

// Starts a daemon in the process group `group` (0: a new group led by the
// daemon). Its standard streams never are this process's: a test runner
// waits for those pipes to close, and a daemon holding them open would keep
// it waiting after the test has ended. Unset streams read and write
// /dev/null. The daemon is killed when the thread that started it ends, so
// a test killed mid-run leaves nothing behind.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int stdin_fd, int stdout_fd,
            pid_t group) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_fd < 0) throw std::runtime_error("cannot open /dev/null");
    const pid_t parent = ::getpid();
    int failed[2];
    if (::pipe2(failed, O_CLOEXEC) != 0) {
        ::close(null_fd);
        throw std::runtime_error("pipe failed");
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only calls safe after fork in a threaded process from here on.
        ::setpgid(0, group);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        ::dup2(stdin_fd >= 0 ? stdin_fd : null_fd, STDIN_FILENO);
        ::dup2(stdout_fd >= 0 ? stdout_fd : null_fd, STDOUT_FILENO);
        ::dup2(null_fd, STDERR_FILENO);
        ::execvpe(args[0], args.data(), envp.data());
        const int error = errno;
        (void)!::write(failed[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(null_fd);
    ::close(failed[1]);
    if (pid < 0) {
        ::close(failed[0]);
        throw std::runtime_error("fork failed");
    }
    // The parent sets the group too, so it stands before anyone signals it.
    ::setpgid(pid, group == 0 ? pid : group);
    int error = 0;
    const auto n = ::read(failed[0], &error, sizeof error);
    ::close(failed[0]);
    if (n == static_cast<ssize_t>(sizeof error)) {
        ::waitpid(pid, nullptr, 0);
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));
    }
    return pid;
}

// Stops a daemon, and with `group` anything else in its process group, then
// reaps it; one that ignores the request is killed after two seconds.
void stop(pid_t pid, pid_t group = 0) {
    if (pid <= 0) return;
    const pid_t target = group > 0 ? -group : pid;
    // Its end is watched through a process descriptor, which polls readable
    // the moment the daemon exits.
    const int ended = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    ::kill(target, SIGTERM);
    pollfd watch{ended, POLLIN, 0};
    if (ended < 0 || ::poll(&watch, 1, 2000) != 1) ::kill(target, SIGKILL);
    if (ended >= 0) ::close(ended);
    ::waitpid(pid, nullptr, 0);
}

// Whether the keyring's default collection is there and unlocked, asked in
// calls that never prompt: storing into a collection still locked (the
// daemon not yet through its password) asks for a prompt, and on a bus with
// no prompter that call never returns.
bool default_collection_unlocked() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    g_clear_error(&error);
    if (!service) return false;
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    g_clear_error(&error);
    const bool unlocked = collection && !secret_collection_get_locked(collection);
    if (collection) g_object_unref(collection);
    g_object_unref(service);
    return unlocked;
}

// The process's one pair of daemons, from the first hold until the program
// exits.
struct Daemons {
    std::filesystem::path dir;
    std::string address;
    pid_t bus = -1;
    pid_t keyring = -1;
    int holds = 0;
    pid_t owner = -1;  // the process that started them: a forked child never stops them
};
std::mutex daemons_lock;
Daemons* daemons = nullptr;

// Starts the bus in a new temporary folder; throws when it gives no address.
void start_bus(Daemons& d) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zev-bus-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    d.dir = pattern;

    const auto config = d.dir / "bus.conf";
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n  <type>session</type>\n  <listen>unix:dir="
                          << d.dir.string()
                          << "</listen>\n  <auth>EXTERNAL</auth>\n  <policy context=\"default\">\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n";

    Pipe address;
    d.bus = spawn({"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--print-address=1"},
                  environment_with({}), -1, address.write, 0);
    address.close_write();
    char buffer[512];
    ssize_t n = 0;
    while (n == 0 || (n > 0 && d.address.find('\n') == std::string::npos)) {
        n = ::read(address.read, buffer, sizeof buffer);
        if (n > 0) d.address.append(buffer, static_cast<std::size_t>(n));
        if (n == 0) break;
    }
    if (auto end = d.address.find('\n'); end != std::string::npos) d.address.resize(end);
    if (d.address.empty()) {
        stop(d.bus, d.bus);
        d.bus = -1;
        throw std::runtime_error("dbus-daemon gave no address");
    }
}

// Starts the keyring on the bus and waits until it takes items; throws when
// it does not come up.
void start_keyring(Daemons& d) {
    const auto home = d.dir / "home";
    const auto runtime = d.dir / "run";
    std::filesystem::create_directories(home / ".local/share");
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    Pipe password;
    d.keyring =
        spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
              environment_with({"HOME=" + home.string(), "XDG_DATA_HOME=" + (home / ".local/share").string(),
                                "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                "XDG_CACHE_HOME=" + (home / ".cache").string(), "XDG_RUNTIME_DIR=" + runtime.string(),
                                "DBUS_SESSION_BUS_ADDRESS=" + d.address}),
              password.read, -1, d.bus);
    (void)!::write(password.write, keyring_password.data(), keyring_password.size());
    password.close_write();

    // Ready once the service answers and its default collection takes items.
    SecretServiceStore store;
    // A bound that only stops a daemon that will not come up: a loaded machine starts it slowly.
    const std::uint8_t probe[] = {1};
    const bool ready = zev::poll_until([&] {
        if (!default_collection_unlocked()) return false;
        auto added = store.add("zev.test.ready", probe, std::nullopt);
        return added && store.remove("zev.test.ready");
    });
    if (!ready) {
        stop(d.keyring);
        d.keyring = -1;
        throw std::runtime_error("gnome-keyring-daemon did not come up on the private bus");
    }
}

// Removes every item the application's store filed, so a hold that follows
// others finds the keyring as a new one.
void empty_keyring() {
    static const SecretSchema items = {
        schema_name.data(),
        SECRET_SCHEMA_NONE,
        {{"item", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    GError* error = nullptr;
    GHashTable* every = g_hash_table_new(g_str_hash, g_str_equal);
    secret_password_clearv_sync(&items, every, nullptr, &error);
    g_hash_table_unref(every);
    if (error) {
        const std::string why = error->message;
        g_error_free(error);
        throw std::runtime_error("the private keyring could not be emptied: " + why);
    }
}

void stop_daemons() {
    std::lock_guard lock(daemons_lock);
    if (!daemons || daemons->owner != ::getpid()) return;
    stop(daemons->keyring);
    stop(daemons->bus, daemons->bus);
    std::error_code ignored;
    std::filesystem::remove_all(daemons->dir, ignored);
    delete std::exchange(daemons, nullptr);
}

}  // namespace

PrivateKeyring::PrivateKeyring(With with) {
    std::lock_guard lock(daemons_lock);
    if (!daemons) {
        auto started = std::make_unique<Daemons>();
        started->owner = ::getpid();
        start_bus(*started);
        daemons = started.release();
        std::atexit(stop_daemons);
    } else if (daemons->holds == 0 && daemons->keyring > 0) {
        empty_keyring();
    }
    // A test may have pointed the variable elsewhere meanwhile; programs
    // this one starts find the bus there.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", daemons->address.c_str(), 1);
    if (with == With::keyring && daemons->keyring < 0) start_keyring(*daemons);
    ++daemons->holds;
    address_ = daemons->address;
    bus_ = daemons->bus;
}

void PrivateKeyring::kill_now() const noexcept {
    if (bus_ > 0) ::kill(-bus_, SIGKILL);
}

PrivateKeyring::~PrivateKeyring() {
    std::lock_guard lock(daemons_lock);
    if (daemons) --daemons->holds;
}

}  // namespace zev::keychain::testing
