#pragma once

// What ending a job and the retention pass need of subsystems that live
// elsewhere: removing a job's peers store, asking a job's upload record
// whether it keeps the job, clearing a scan directory's regenerable files,
// and the machine's one job slot. Each is a narrow interface here so that the
// store does not reach into the application's other layers; the application
// hands in the real ones.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace zev::store::retention {

// What removing a job's peers store did.
struct PeersRemoval {
    enum class Kind : std::uint8_t {
        removed,  // the peers directory and its lock file went (or only the lock file stood)
        absent,   // nothing was there
        held,     // a pull holds the store's lock
        refused,  // the file system refused; `text` says why
    };
    Kind kind = Kind::absent;
    std::string text;
};

class PeerStores {
public:
    virtual ~PeerStores() = default;
    // Removes the peers store of a job's journal directory without waiting
    // for its lock.
    virtual PeersRemoval remove_peers_store(const std::filesystem::path& job_directory) const = 0;
};

// What clearing a scan directory's regenerable files did.
struct ScanClearing {
    enum class Kind : std::uint8_t {
        cleared,           // at least one file removed
        nothing_to_clear,  // no such file, or no directory
        kept,              // the upload record keeps them (in progress, unreadable, or left work)
        failed,            // a removal the file system refused; `text` says why
    };
    Kind kind = Kind::nothing_to_clear;
    std::string text;
};

class ScanDirectories {
public:
    virtual ~ScanDirectories() = default;
    // Whether the job's upload record keeps the job (no warned amounts): any
    // answer but "does not keep" is true, an unreadable record included.
    virtual bool upload_keeps(const std::filesystem::path& scan_directory) const = 0;
    // Removes what a scan can make again unless the upload record keeps it.
    virtual ScanClearing clear_regenerable(const std::filesystem::path& scan_directory) const = 0;
};

// The machine's one job slot, as the launch sweep takes it.
class JobSlot {
public:
    // Held while alive; dropping it frees the slot.
    class Hold {
    public:
        virtual ~Hold() = default;
    };
    virtual ~JobSlot() = default;
    // Hands the slot to the launch sweep without waiting, or nothing while
    // another holder has it.
    virtual std::unique_ptr<Hold> take_for_launch_sweep() = 0;
};

}  // namespace zev::store::retention
