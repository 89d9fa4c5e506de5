/*
 * Chooses the sentence for a fault kind and fills it with the format's words. CacheFault::message
 * passes all its fields whatever the kind, and each case reads only what its sentence needs.
 */
#include "store/cache/cache_fault.hpp"

#include <fmt/format.h>

namespace zev::store::cache {

std::string cache_fault_message(const CacheFaultWords& words, CacheFaultKind kind, const std::string& text,
                                std::uint32_t version, const std::string& account, JobId job) {
    switch (kind) {
        case CacheFaultKind::not_here:
            return std::string(words.not_here);
        case CacheFaultKind::could_not_be_read:
            return fmt::format("{} could not be read: {}", words.name, text);
        case CacheFaultKind::unreadable:
            // Returns the text alone, for formats whose text needs no name put before it.
            if (words.unreadable_as_is) return text;
            return fmt::format("{} is unreadable: {}", words.name, text);
        case CacheFaultKind::version:
            // The annex lends no list of versions, so version 3 gives "the walk-up annex is
            // version 3, which this build does not read".
            if (words.reads.empty())
                return fmt::format("{} is version {}, which this build does not read", words.name, version);
            return fmt::format("{} is version {}; this build reads {}", words.name, version, words.reads);
        case CacheFaultKind::other_job:
            return fmt::format("{} holds account {}'s job {}, which was not the one asked for", words.name, account,
                               job.value);
        case CacheFaultKind::not_sealed_under_key:
            return fmt::format("{} was not sealed under this key", words.name);
        case CacheFaultKind::key_all_zero:
            return fmt::format("{} key is all zero", words.name);
    }
    // Reached only by a value outside the enumerators, as each case above returns.
    return {};
}

}  // namespace zev::store::cache
