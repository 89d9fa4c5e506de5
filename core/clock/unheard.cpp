/*
 * Gathers the screens whose session no phone of the job has been heard for, and groups them by
 * session and body with the earliest shot time. Records come from decoded photos, operator picks
 * and kept screen lines; dismissals are applied once all are collected, so the order of the kept
 * lines does not matter.
 */
#include "core/clock/unheard.hpp"

#include <set>

namespace zev::clock {

Unheard Unheard::of(const Photos& photos, std::span<const Input> inputs, std::span<const KeptScreen> screens,
                    const Phones& phones) {
    Unheard out;
    std::vector<Held> records;
    auto note = [&](const std::string& photo, const std::string& session) {
        const auto row = photos.find(photo);
        if (row == photos.end() || !row->second.shot || phones.heard.contains(session)) return;
        records.push_back(Held{session, BodyKey{row->second.shot->body}, row->second.shot->shot_at_ms});
        // Inputs are handled after the photos, so a pick with an unheard session replaces the
        // digits the photo itself gave. A later dismissal does not remove the entry.
        out.screens[photo] = session;
    };
    for (const auto& [id, photo] : photos)
        if (photo.code == CodeSeen::decoded && photo.shot) note(id, photo.session);
    for (const Input& input : inputs) {
        const auto* picked = std::get_if<Input::Picked>(&input.value);
        if (picked && picked->decoded) note(picked->photo, picked->decoded->second);
    }
    std::set<std::string> dismissed;
    for (const KeptScreen& line : screens) {
        if (const auto* gone = std::get_if<KeptScreen::Dismissed>(&line.value)) {
            dismissed.insert(gone->session);
        } else {
            const auto& seen = std::get<KeptScreen::Seen>(line.value);
            if (!phones.heard.contains(seen.session))
                records.push_back(Held{seen.session, BodyKey{seen.body}, seen.shot_at_ms});
        }
    }
    for (const Held& r : records) {
        if (dismissed.contains(r.session)) continue;
        auto& bodies = out.holds[r.session];
        auto [entry, added] = bodies.try_emplace(r.body, r.earliest_shot_ms);
        if (added || !r.earliest_shot_ms) continue;
        // A missing time never displaces a known one: records with none, 500 and 300 leave 300.
        if (!entry->second || *r.earliest_shot_ms < *entry->second) entry->second = r.earliest_shot_ms;
    }
    return out;
}

std::vector<BodyKey> Unheard::bodies() const {
    std::set<BodyKey> all;
    for (const auto& [session, bodies] : holds)
        for (const auto& [body, shot] : bodies) all.insert(body);
    // The set merges a body held under several sessions into one entry.
    return {all.begin(), all.end()};
}

std::vector<Unheard::Held> Unheard::held() const {
    std::vector<Held> out;
    for (const auto& [session, bodies] : holds)
        for (const auto& [body, shot] : bodies) out.push_back(Held{session, body, shot});
    return out;
}

}  // namespace zev::clock
