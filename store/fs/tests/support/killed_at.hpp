#pragma once

// A crash at every file operation: `run_killed_at(k, work)` runs `work` in a
// child process traced with ptrace and kills it at the entry of its k-th
// file-changing system call, so that call never happens. A test walks k up
// from 1 until the work finishes, and after each kill checks what the store
// reads back: the state before the work or the state after it, nothing lost.

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>

namespace zev::fs::testing {

// Whether a system call changes the file system (or may: every open for writing).
inline bool changes_files(const __ptrace_syscall_info& call) {
    const auto nr = static_cast<long>(call.entry.nr);
    const auto writes = [](std::uint64_t flags) { return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0; };
    if (nr == SYS_openat) return writes(call.entry.args[2]);
#ifdef SYS_open
    if (nr == SYS_open) return writes(call.entry.args[1]);
#endif
#ifdef SYS_rename
    if (nr == SYS_rename || nr == SYS_unlink || nr == SYS_creat) return true;
#endif
    return nr == SYS_write || nr == SYS_pwrite64 || nr == SYS_writev || nr == SYS_ftruncate || nr == SYS_fsync ||
           nr == SYS_fdatasync || nr == SYS_renameat || nr == SYS_renameat2 || nr == SYS_unlinkat;
}

enum class KilledRun : std::uint8_t { killed, finished, untraceable };

// Runs `work` in a child process that is killed at the entry of its `k`-th
// file-changing system call (counted from 1): a crash at that point, as far
// as the disk can tell. `finished` when the work ended before its k-th call;
// `untraceable` when this machine does not let a process be traced.
template <class Work>
KilledRun run_killed_at(std::uint32_t k, Work&& work) {
    pid_t child = ::fork();
    if (child < 0) return KilledRun::untraceable;
    if (child == 0) {
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(77);
        ::raise(SIGSTOP);
        work();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status)) return KilledRun::untraceable;
    ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    std::uint32_t seen = 0;
    int deliver = 0;
    while (true) {
        if (::ptrace(PTRACE_SYSCALL, child, nullptr, deliver) != 0) return KilledRun::untraceable;
        deliver = 0;
        if (::waitpid(child, &status, 0) != child) return KilledRun::untraceable;
        if (WIFEXITED(status) || WIFSIGNALED(status)) return KilledRun::finished;
        if (!WIFSTOPPED(status)) continue;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            deliver = WSTOPSIG(status);
            continue;
        }
        __ptrace_syscall_info call{};
        if (::ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof call, &call) <= 0) return KilledRun::untraceable;
        if (call.op != PTRACE_SYSCALL_INFO_ENTRY || !changes_files(call)) continue;
        if (++seen == k) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return KilledRun::killed;
        }
    }
}

}  // namespace zev::fs::testing
