/*
 * Turns the arm held by a StoreError into one English sentence. std::visit hands `arm` to the
 * matching overload of a local visitor, which formats the arm's own fields or passes on the
 * message of the core error it wraps. Nothing is stored or changed, so the same error gives the
 * same text again.
 */
#include "store/journal/store_error.hpp"

#include <fmt/format.h>

namespace zev::store::journal {

namespace {
// The bare file name used in the sentences. Held prints its full path instead, and Damaged puts
// the directory in front.
constexpr std::string_view journal_file = "journal.jsonl";
}

std::string StoreError::message() const {
    // std::visit needs a call for every alternative, so an arm added to the variant without an
    // overload here does not compile.
    struct Visitor {
        std::string operator()(const Io& e) const {
            return fmt::format("the journal could not be written: {}", e.text);
        }
        std::string operator()(const Framing& e) const { return e.error.message(); }
        std::string operator()(const Held& e) const {
            return fmt::format("{} is already open for writing; a journal file has one writer", e.path.string());
        }
        // The header found on disk comes first and the one asked for second, as in "holds job 7
        // from E, not job 7 from D". The studio is not printed, though both headers carry it.
        std::string operator()(const AnotherJournal& e) const {
            return fmt::format(
                "{} holds job {} from {}, not job {} from {}; a received journal is stored beside the local one, "
                "never appended into it",
                journal_file, e.found.job_id.value, e.found.device_id.text, e.expected.job_id.value,
                e.expected.device_id.text);
        }
        // The first name and version are what the file claimed, the second name is the constant
        // this build reads. The list of versions is plain text, so it has to be edited by hand
        // when the readable range changes.
        std::string operator()(const ForeignFraming& e) const {
            return fmt::format("{} is {} framing version {}; this build reads {} framing versions {}", journal_file,
                               e.format, e.version, ::zev::journal::journal_format, "3, 4, 5");
        }
        std::string operator()(const Exhausted& e) const { return e.exhausted.message(); }
        // An event is printed as device/seq, the voided one before its earlier void: "D/1 was
        // already taken back by D/2".
        std::string operator()(const AlreadyVoided& e) const {
            return fmt::format(
                "{}/{} was already taken back by {}/{}; a second retraction contests the interval instead of voiding "
                "it, which takes the subject off the roster with no mark, sends their frames to review, and cannot be "
                "undone by any later event",
                e.voided.device.text, e.voided.seq, e.earlier_void.device.text, e.earlier_void.seq);
        }
        std::string operator()(const BoundaryLost& e) const {
            return fmt::format("the end of the journal is no longer a known record boundary ({}); reopen it to recover",
                               e.text);
        }
        std::string operator()(const UnissuedActor& e) const {
            return fmt::format(
                "{} names nobody: every person id is issued by the service that issues them, and taps stamped with a "
                "device-local id could never be delivered to the families who ordered them",
                e.actor.text);
        }
        std::string operator()(const UnissuedOpener& e) const {
            return fmt::format(
                "{} was opened by {}, a device-local id the issuing service never issued; the taps already in it "
                "belong to nobody, and appending an issued photographer's taps to the same file would leave one day's "
                "work claiming two people",
                journal_file, e.actor.text);
        }
        // A version of 0 in this sentence means that the first line claimed none. The target
        // version comes from the constant and follows it.
        std::string operator()(const NotUpgraded& e) const {
            return fmt::format(
                "{} is framing version {} and could not be brought to version {} ({}); it is left as it was, and this "
                "build will not append to it, because the records it writes cannot be carried under that header",
                journal_file, e.version, ::zev::journal::written_framing_version, e.reason);
        }
        // Both figures are byte counts, printed as they stand without a unit conversion.
        std::string operator()(const NoRoomToUpgrade& e) const {
            return fmt::format(
                "bringing {} forward needs {} bytes beside it and this device has {}; the journal is "
                "untouched",
                journal_file, e.needed, e.free);
        }
        std::string operator()(const Damaged& e) const {
            return fmt::format(
                "{}'s {} is damaged, and opening it to append a binding would record a resume nobody was present for; "
                "nothing was touched, so the run that can account for the loss still finds it",
                e.directory.string(), journal_file);
        }
    };
    return std::visit(Visitor{}, arm);
}

}  // namespace zev::store::journal
