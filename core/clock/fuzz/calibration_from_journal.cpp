// Random bytes as a phone's journal: the phones read from it, a screen
// reading and a photo made from every mark and sample it holds, then
// calibration, candidates and the view over them. Instants and clocks from
// outside may be anything: nothing may overflow, crash or break the order
// the results promise.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/clock/calibration_input.hpp"
#include "core/clock/candidates.hpp"
#include "core/clock/payload.hpp"
#include "core/clock/view.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zev;
    using namespace zev::clock;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const JournalBytes journals[] = {{DeviceId{"D"}, bytes}, {DeviceId{"E"}, bytes}};
    const Phones phones = Phones::from_files(JobId{7}, Journals{}, journals);

    Photos photos;
    std::vector<Input> inputs;
    const std::string session = payload::session(DeviceId{"D"}, JobId{7});
    std::size_t n = 0;
    for (const Pass& pass : phones.passes) {
        const std::string id = "m" + std::to_string(n++);
        const auto shot = static_cast<std::int64_t>(pass.mark.readings ? pass.mark.readings->monotonic_ms : 0);
        photos.emplace(
            id, Photo{id, Shot{"B" + std::to_string(n % 3), "M", shot}, CodeSeen::decoded, pass.mark.at_ms, session});
        if (n % 4 == 0) inputs.push_back(Input{Input::Typed{id, DeviceId{"D"}, "12:00:00"}});
    }
    for (const ClockSample& sample : phones.samples) {
        const std::string id = "s" + std::to_string(n++);
        photos.emplace(id, Photo{id, Shot{"B" + std::to_string(n % 3), "M", sample.at_ms}, CodeSeen::none, 0, {}});
        if (n % 5 == 0) inputs.push_back(Input{Input::Designated{id}});
    }

    const auto calibrated = calibrate_job(photos, inputs, {}, phones);
    if (calibrated.calibration) {
        for (const auto& body : calibrated.calibration->bodies) {
            if (body.segments.empty()) std::abort();
            if (!std::is_sorted(body.segments.begin(), body.segments.end(),
                                [](const auto& a, const auto& b) { return a.from_ms < b.from_ms; }))
                std::abort();
        }
    }
    const auto chosen = candidates(photos, phones);
    if (!std::is_sorted(chosen.begin(), chosen.end())) std::abort();
    const auto drawn = view(photos, phones, calibrated, nullptr);
    // Only what has something to say is drawn.
    for (const auto& day : drawn.days) {
        if (day.passes.empty()) std::abort();
        for (const auto& pass : day.passes)
            if (pass.bodies.empty()) std::abort();
    }
    return 0;
}
