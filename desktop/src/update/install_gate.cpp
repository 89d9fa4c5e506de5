#include "desktop/src/update/install_gate.hpp"

namespace zev::update {
namespace {

struct Holds {
    Holds(scan::Slot slot, std::shared_ptr<void> mark) : slot(std::move(slot)), mark(std::move(mark)) {}
    ~Holds() {
        slot.release();
        mark.reset();
    }
    scan::Slot slot;
    std::shared_ptr<void> mark;
};

}  // namespace

std::optional<std::shared_ptr<void>> SlotGate::hold() {
    auto mark = begin_install_ ? begin_install_() : std::optional<std::shared_ptr<void>>{};
    if (!mark) return std::nullopt;
    auto taken = scans_.take_or_holder(std::nullopt, scan::kind::install);
    if (!taken) {
        mark->reset();
        return std::nullopt;
    }
    // An install does not watch for pause or cancel asks: they are dropped here.
    return std::make_shared<Holds>(std::move(taken->slot), std::move(*mark));
}

}  // namespace zev::update
