#pragma once

// A job's prepared upload under one album scheme, why one cannot be prepared
// or confirmed (`NotConfirmed`), and the words the upload sheet and the press
// answer a refusal in (`NotReady`).

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/domain/ids.hpp"
#include "core/json/strict.hpp"
#include "desktop/src/scan/scans.hpp"
#include "desktop/src/usage/report.hpp"
#include "provider/values.hpp"
#include "wire/types.hpp"

namespace zev::upload::confirm {

// A job's usage counts kept with a confirmed upload.
struct Counted {
    std::int64_t studio_id = 0;
    usage::JobUsage usage;
    friend bool operator==(const Counted&, const Counted&) = default;
};

// A job's prepared upload: what it leaves on the platform, where each photo
// is read from, the press it was confirmed under and the usage counts.
struct Prepared {
    std::filesystem::path folder;  // the folder the job's photos were bound from
    provider::ConfirmedUpload upload;
    std::map<std::string, std::filesystem::path> paths;  // by frame (scan) name
    std::optional<std::uint32_t> press;                  // filled in when the press is recorded
    std::optional<Counted> usage;

    // Nothing to send: the one-album scheme named by the job id in decimal.
    static Prepared nothing(JobId job);
    // A deep copy (every member is a value).
    Prepared clone() const { return *this; }
    friend bool operator==(const Prepared&, const Prepared&) = default;
};

// Stand-in for the commit's refusal to read what a plan delivers: its word
// ("no-login", "no-key", ...), written as {"refusal": word}.
struct CommitRefusal {
    std::string word;
    bool is_no_login() const { return word == "no-login"; }
    friend bool operator==(const CommitRefusal&, const CommitRefusal&) = default;
};

// Stand-in for the commit gate's reading: its blockers as the page is told them.
struct CommitReadiness {
    std::vector<wire::CommitBlockerDto> blockers;
    friend bool operator==(const CommitReadiness&, const CommitReadiness&) = default;
};

// Why a job's upload cannot be prepared or confirmed.
struct NotConfirmed {
    struct Unread {
        CommitRefusal refusal;
    };
    struct SlotHeld {
        scan::SlotHolder by = scan::SlotHolder::other;
    };
    struct OtherJob {};
    struct Blocked {
        CommitReadiness reading;
    };
    struct Unsettled {
        std::vector<std::string> frames;  // sorted scan names
        std::vector<std::string> without;
        std::vector<std::string> several;
        std::vector<std::string> names;
    };
    struct Unusable {};
    struct Changed {};
    struct NotKept {
        std::string text;
    };
    struct Fault {
        std::string text;
    };
    std::variant<Unread, SlotHeld, OtherJob, Blocked, Unsettled, Unusable, Changed, NotKept, Fault> value;
};

// Why an upload could not be surveyed or confirmed, by what the photographer
// can do about it. JSON: internally tagged by "why".
struct NotReady {
    enum class Why : std::uint8_t {
        no_login,
        unread,
        slot_held,
        blocked,
        without_a_password,
        not_on_the_names,
        unscanned,
        login_refused,
        signed_out,
        installing,
        waiting,
        unreachable,
        download_again,
        try_later,
        not_kept,
        album_for_everyone,
        changed,
        fault,
    };
    Why why = Why::fault;
    CommitRefusal refusal;                          // unread
    scan::SlotHolder by = scan::SlotHolder::other;  // slot-held
    std::vector<wire::CommitBlockerDto> blockers;   // blocked
    std::vector<std::string> without;               // without-a-password
    std::vector<std::string> several;               // without-a-password
    std::vector<std::string> names;                 // not-on-the-names
    std::vector<std::string> frames;                // unscanned
    std::vector<std::string> albums;                // album-for-everyone

    static NotReady of(Why why) {
        NotReady r;
        r.why = why;
        return r;
    }
    friend bool operator==(const NotReady&, const NotReady&) = default;
};

wire::NotReady to_wire(const NotReady& reason);
json::Out write_json(const NotReady& reason);

namespace sheet {

// The refusal the page is told for a confirmation that could not be made.
NotReady not_confirmed(const NotConfirmed& refusal);

}  // namespace sheet

// The reply of a press of Upload: {"outcome":"queued","detail":{"press":n}}
// or {"outcome":"refused","detail":NotReady}.
struct UploadPressed {
    std::variant<std::uint32_t, NotReady> value;
};
wire::UploadPressed to_wire(const UploadPressed& pressed);
json::Out write_json(const UploadPressed& pressed);

}  // namespace zev::upload::confirm
