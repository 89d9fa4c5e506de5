#pragma once

// The error of the whole local journal store: one arm per refusal, one
// sentence per arm. Callers branch on the arm, never on the text.

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

#include "core/domain/ids.hpp"
#include "core/journal/framing.hpp"
#include "core/journal/record.hpp"
#include "store/fs/files.hpp"

namespace zev::store::journal {

struct StoreError {
    struct Io {
        std::string text;
    };
    struct Framing {
        ::zev::journal::JournalError error;
    };
    struct Held {
        std::filesystem::path path;  // of "journal.jsonl"
    };
    struct AnotherJournal {
        ::zev::journal::Header found;
        ::zev::journal::Header expected;
    };
    struct ForeignFraming {
        std::string format;
        std::uint32_t version = 0;
    };
    struct Exhausted {
        ::zev::journal::Exhausted exhausted;
    };
    struct AlreadyVoided {
        EventId voided;
        EventId earlier_void;
    };
    struct BoundaryLost {
        std::string text;
    };
    struct UnissuedActor {
        PersonId actor;
    };
    struct UnissuedOpener {
        PersonId actor;
    };
    struct NotUpgraded {
        std::uint32_t version = 0;  // 0 when the first line claims none
        std::string reason;
    };
    struct NoRoomToUpgrade {
        std::uint64_t needed = 0;
        std::uint64_t free = 0;
    };
    struct Damaged {
        std::filesystem::path directory;
    };
    std::variant<Io, Framing, Held, AnotherJournal, ForeignFraming, Exhausted, AlreadyVoided, BoundaryLost,
                 UnissuedActor, UnissuedOpener, NotUpgraded, NoRoomToUpgrade, Damaged>
        arm;

    template <class T>
    const T* get() const {
        return std::get_if<T>(&arm);
    }
    static StoreError io(const fs::IoError& e) { return StoreError{Io{e.message()}}; }
    std::string message() const;
};

}  // namespace zev::store::journal
