#pragma once

// Taking the machine for an install, putting the new program in place and
// starting it.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/src/update/host.hpp"

namespace zev::update {

// What taking the machine for an install takes: waiting for a settling slot,
// then the install mark and the job slot together. The held value gives both
// back when dropped.
class InstallGate {
public:
    virtual ~InstallGate() = default;
    virtual void settle() = 0;
    virtual std::optional<std::shared_ptr<void>> hold() = 0;
};

// Unpacking, swapping and starting the new program.
class Installer {
public:
    virtual ~Installer() = default;
    virtual bool install(const Bundle& bundle) = 0;
    // Starts the installed program in place of this process. False when it
    // could not be started; true when the restart is on its way.
    virtual bool restart() = 0;
};

// Starting a program in place of this process.
class Exec {
public:
    virtual ~Exec() = default;
    // Replaces this process by `program` started with `arguments` (the
    // first being its name); returns only when that failed, with its errno.
    virtual int replace(const std::filesystem::path& program, const std::vector<std::string>& arguments) = 0;
};
// The system's `execv`.
std::shared_ptr<Exec> system_exec();

// Where a restart runs: the shell hands `start` to its main loop's way out,
// which runs it after the exit clean-up; false when `start` came back (the
// new program could not be started and the application runs on).
using WayOut = std::function<bool(const std::function<void()>& start)>;

// The Linux installer: `program` is the installed executable; the bundle
// must hold a regular file of the same name at its top. `arguments` start
// the new program (the first being its name), through `exec` on `way_out`;
// without a way out the restart is made at once.
class ProgramInstaller final : public Installer {
public:
    ProgramInstaller(std::filesystem::path program, std::vector<std::string> arguments,
                     std::shared_ptr<Exec> exec = system_exec(), WayOut way_out = {})
        : program_(std::move(program)),
          arguments_(std::move(arguments)),
          exec_(std::move(exec)),
          way_out_(std::move(way_out)) {}
    bool install(const Bundle& bundle) override;
    // Replaces this process by the installed program on the way out; false
    // when that failed.
    bool restart() override;

private:
    std::filesystem::path program_;
    std::vector<std::string> arguments_;
    std::shared_ptr<Exec> exec_;
    WayOut way_out_;
};

}  // namespace zev::update
