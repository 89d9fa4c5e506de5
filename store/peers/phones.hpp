#pragma once

// Reading a job's phones from its journal directory: the colleagues'
// journals in its peer store, each replayed whole (bytes beyond the relay's
// vouched length included, since a pass or clock sample there is as true as
// any other), and their events merged into the job's log. Never fails: what
// cannot be read yields less.

#include <filesystem>

#include "core/clock/phones.hpp"
#include "core/domain/ids.hpp"

namespace zev::peers::phones {

clock::Phones read(const std::filesystem::path& job_directory, JobId job);

}  // namespace zev::peers::phones
