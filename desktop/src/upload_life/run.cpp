/*
 * Puts queue runs on the runtime and repeats them while an occasion owed meanwhile is granted.
 * Each run sits between a granted `Runs::ask` and `Runs::ended`, whose answer decides on another
 * round.
 */
#include "desktop/src/upload_life/run.hpp"

namespace zev::upload::life {

std::uint32_t run_task(Runs& runs, QueueEngine& engine, const MonotonicClock& clock, Occasion occasion) {
    if (!runs.ask(occasion, clock())) return 0;
    std::uint32_t made = 0;
    for (;;) {
        ++made;
        const std::uint64_t before = engine.progress_total();
        RunOutcome outcome{RunOutcome::Paused{}};
        if (auto login = engine.whose()) {
            outcome = engine.run(*login);
            engine.send_usage();
        }
        const std::uint64_t after = engine.progress_total();
        // A total that fell counts as no progress, since the unsigned difference would wrap to a
        // huge number.
        const std::uint64_t progress = after > before ? after - before : 0;
        if (!runs.ended(outcome, progress, clock())) return made;
    }
}

void run_uploads(const Lifecycle& life, Occasion occasion) {
    // Copies go into the task, so it does not depend on `life` staying alive.
    life.runtime->post([runs = life.runs, engine = life.engine, clock = life.clock, occasion] {
        run_task(*runs, *engine, clock, occasion);
    });
}

json::Out retry_uploads(const Lifecycle& life) {
    run_uploads(life, Occasion::Press);
    return nullptr;
}

void uploads_signed_out(const Lifecycle& life) {
    life.engine->pause_signed_out();
    life.engine->changed();
    life.runs->signed_out();
    life.engine->forget_logins();
}

}  // namespace zev::upload::life
