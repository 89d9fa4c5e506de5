/*
 * Fuzz entry point that parses the input bytes as JSON and runs the domain readers over the
 * resulting value. Subject sets, subject references and jobs must also survive being written and
 * read again.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/domain/access_code.hpp"
#include "core/domain/dimension_field.hpp"
#include "core/domain/ids.hpp"
#include "core/domain/job.hpp"
#include "core/domain/subject_ref.hpp"

// Every domain reader over one parsed value; a value that reads must write
// and read back to the same value.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto value = zev::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!value) return 0;
    if (auto set = zev::read_subject_set(*value)) {
        auto again = zev::json::read_document(zev::json::write_compact(zev::write_json(*set)), zev::read_subject_set);
        // The comparison is with the first value read, not the input, since reading may sort, drop
        // repeats or turn unknown text into an absent value. The trap makes a mismatch crash,
        // which the fuzzer records.
        if (!again || *again != *set) __builtin_trap();
    }
    if (auto ref = zev::read_subject_ref(*value)) {
        auto again = zev::json::read_document(zev::json::write_compact(zev::write_json(*ref)), zev::read_subject_ref);
        if (!again || *again != *ref) __builtin_trap();
    }
    if (auto job = zev::read_job(*value)) {
        auto again = zev::json::read_document(zev::json::write_compact(zev::write_json(*job)), zev::read_job);
        if (!again || *again != *job) __builtin_trap();
        (void)job->display_name();
    }
    (void)zev::read_event_id(*value);
    (void)zev::read_access_code(*value);
    (void)zev::read_dimension_field(*value);
    // These two take plain text. With the boot count fixed at 1, text that is not a UUID gives
    // "boot-count-1".
    if (value->is_string()) {
        (void)zev::CalendarDate::parse(value->as_string());
        (void)zev::BootId::chosen(value->as_string(), "f", 1);
    }
    return 0;
}
