#pragma once

// What ends a run's platform request instead of a reply. The engine that runs
// uploads may hold halts of its own on a run; they pass through the request
// path unchanged as `other`, named by the engine.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace zev::net {

struct Halt {
    enum class Kind : std::uint8_t {
        stop,           // the run was asked to stop
        no_stop,        // the run's upload press was discarded
        signed_out,     // no session of the run's login is held
        login_refused,  // the platform refused a freshly renewed token ("login-refused")
        unreachable,    // the platform never answered ("unreachable")
        faulted,        // the platform kept answering a server error, `status`
        other,          // a halt of the engine's own, `name`
    };
    Kind kind = Kind::stop;
    std::uint16_t status = 0;
    std::string name;

    static Halt of(Kind kind) { return Halt{kind, 0, {}}; }
    static Halt faulted_with(std::uint16_t status) { return Halt{Kind::faulted, status, {}}; }
    friend bool operator==(const Halt&, const Halt&) = default;
};

// The run's interruption check: the stop halt when asked to stop, the no-stop
// halt when its press was discarded, else any halt recorded on the run.
using Interruption = std::function<std::optional<Halt>()>;

}  // namespace zev::net
