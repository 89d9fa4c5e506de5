#pragma once

// What an install holds while it swaps the program: the machine's job slot
// and the uploads' install mark, both given back only when it fails.

#include <functional>
#include <memory>
#include <optional>

#include "desktop/src/scan/scans.hpp"
#include "desktop/src/update/update.hpp"

namespace zev::update {

class SlotGate final : public InstallGate {
public:
    // `begin_install` sets the install mark: nothing while an upload runs or
    // another install is under way; the value clears the mark when dropped.
    using BeginInstall = std::function<std::optional<std::shared_ptr<void>>()>;
    SlotGate(scan::Scans& scans, BeginInstall begin_install)
        : scans_(scans), begin_install_(std::move(begin_install)) {}

    // Waits up to 10 s for a tag re-read or an upload survey to end.
    void settle() override { scans_.settled(); }
    // The install mark, then the slot with no job; when the slot is held the
    // mark is cleared again and nothing is held. Dropping the value frees the
    // slot first, then clears the mark.
    std::optional<std::shared_ptr<void>> hold() override;

private:
    scan::Scans& scans_;
    BeginInstall begin_install_;
};

}  // namespace zev::update
