#pragma once

// A job's confirmed upload as the engine reads it: the plan's frames in plan
// order, the folder their names are relative to, the recorded path of every
// frame that does not sit at that folder joined with its name, and the album
// a frame goes into when it names none. The upload lifecycle keeps and reads
// it ("upload.confirmed.json"); the engine takes only these fields.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/domain/ids.hpp"
#include "provider/values.hpp"

namespace zev::upload::engine {

struct Prepared {
    JobId job;
    std::optional<std::uint32_t> press;  // the record's press it was confirmed under
    std::filesystem::path folder;
    std::vector<provider::UploadFrame> frames;  // in plan order; `photo` is the frame name
    std::map<std::string, std::filesystem::path> paths;
    std::string one_album;

    // An empty plan for a job.
    static Prepared nothing(JobId job) { return Prepared{job, std::nullopt, {}, {}, {}, {}}; }
};

}  // namespace zev::upload::engine
