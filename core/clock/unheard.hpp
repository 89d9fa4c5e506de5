#pragma once

// Screens of phones whose journal is not on this machine: a camera that
// photographed such a screen worked beside a phone whose taps are missing,
// so its code-alone photos wait until that phone's journal arrives or the
// operator dismisses the phone. Rebuilt from the photos, the operator's
// inputs, the kept screen lines and the job's phones; pure.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/clock/phones.hpp"
#include "core/clock/photos.hpp"
#include "core/domain/ids.hpp"

namespace zev::clock {

struct Unheard {
    // Per unheard, undismissed session: the bodies that photographed its
    // screen and the earliest shot instant each kept, where any did.
    std::map<std::string, std::map<BodyKey, std::optional<std::int64_t>>> holds;
    // Every photo whose decoded screen belongs to an unheard session,
    // dismissed or not: photo id to session digits.
    std::map<std::string, std::string> screens;

    struct Held {
        std::string session;
        BodyKey body;
        std::optional<std::int64_t> earliest_shot_ms;
        friend bool operator==(const Held&, const Held&) = default;
    };

    static Unheard of(const Photos& photos, std::span<const Input> inputs, std::span<const KeptScreen> screens,
                      const Phones& phones);
    // Every body under any held session, ascending, each once.
    std::vector<BodyKey> bodies() const;
    // Every (session, body, earliest shot), by session then body.
    std::vector<Held> held() const;
    friend bool operator==(const Unheard&, const Unheard&) = default;
};

}  // namespace zev::clock
