/*
 * Binds each scan command name to a body that turns an invocation into a call on the scan module
 * and its result into an answer. Every body goes through `with_job`, which reaches the shared
 * `ScanWork` and checks the job before the command's own code runs. Commands that take `warned`
 * refuse a malformed one before calling into the scan module. Results leave in one of two ways:
 * the scan and folder-binding commands write theirs with `write_json`, while the Photo Folders
 * commands go through `said`, which can also answer with an error sentence.
 */
#include "desktop/src/scan/bodies.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include "desktop/src/ipc/transfer.hpp"
#include "desktop/src/scan/folders.hpp"
#include "desktop/src/scan/source_commands.hpp"
#include "desktop/src/scan/steps.hpp"
#include "desktop/src/upload_record/upload_ledger.hpp"
#include "core/support/try.hpp"

namespace zev::scan {

namespace {

using ipc::Answer;
using ipc::Channel;
using ipc::Invocation;

// The run's steps over the call's progress channel.
class ChannelTelling final : public Telling {
public:
    // Holds a reference to the invocation's own optional, not a copy of the channel, so this
    // object must not outlive the invocation, and a later reset of the channel is seen here too.
    explicit ChannelTelling(std::optional<Channel>& channel) : channel_(channel) {}
    void step(ScanStep step) override {
        // A call made without a progress channel still runs; its steps are simply dropped.
        if (channel_) channel_->send(wire::to_json(step));
    }

private:
    std::optional<Channel>& channel_;
};

// A Photo Folders answer: the value, or the sentence the page shows as it is.
template <class T>
Answer said(const std::expected<T, Said>& answer) {
    // The refusal travels as an error answer whose value is the sentence in JSON.
    if (!answer) return Answer::error_value(json::Out(answer.error()));
    // Chosen at compile time, since a void result has no value to dereference or serialise;
    // success is then a null answer.
    if constexpr (std::is_void_v<T>) {
        return Answer::null();
    } else {
        return Answer::value(wire::to_json(*answer));
    }
}

// A body over one job of the reached work.
template <class F>
ipc::Body with_job(const ipc::Reach<ScanWork>& reach, F f) {
    // `f` is captured by value because the body is kept in the registry after this function has
    // returned.
    return ipc::over_reach(reach, [f](ScanWork& s, Invocation& inv) { return f(s, ipc::checked_job(inv), inv); });
}

}  // namespace

// Has three outcomes: an error when the argument cannot be read, an empty optional when there was
// no warning, and otherwise the counts the user was warned of.
json::Result<std::optional<UploadLeft>> warned_of(const Invocation& inv) {
    auto warned = ZEV_TRY(upload::ledger::read_warned(inv.argument("warned")));
    if (!warned) return std::optional<UploadLeft>{};
    return std::optional<UploadLeft>{UploadLeft{warned->toFix, warned->failed}};
}

void register_bodies(ipc::Registry& registry, ipc::Reach<ScanWork> reach) {
    registry.add("scan", with_job(reach, [](ScanWork& s, JobId job, Invocation& inv) {
                     const auto login = s.whose();
                     // The login is read once and used for both the inputs and the scan, so the
                     // two cannot disagree. With nobody signed in the inputs stay empty and `scan`
                     // is still called, with no login.
                     const ScanInputs inputs = login ? s.scan_inputs(*login, job) : ScanInputs{};
                     ChannelTelling telling(inv.channel());
                     const Scanned scanned = scan(s.job_scans(), login, job, telling, inputs, s.job_records(),
                                                  s.wall_clock(), s.rows_may_have_moved());
                     // Letting the channel go sends its end marker.
                     inv.channel().reset();
                     // The scan has returned by now, so no step can follow the end marker, and the
                     // marker goes out before the answer is returned.
                     return Answer::value(write_json(scanned));
                 }));
    registry.add("bind_folder", with_job(reach, [](ScanWork& s, JobId job, Invocation& inv) {
                     const auto paths = ipc::checked_texts(inv, "paths");
                     const auto warned = warned_of(inv);
                     // This tests whether the argument could be read, not whether a warning was
                     // given: an absent one passes here and reaches `bind_folder` as an empty
                     // optional.
                     if (!warned) return inv.invalid("warned", warned.error());
                     const std::vector<std::filesystem::path> folders(paths.begin(), paths.end());
                     return Answer::value(
                         write_json(bind_folder(s.job_scans(), s.whose(), job, folders, *warned,
                                                s.wall_clock().wall_ms(), s.job_records(), s.rows_may_have_moved())));
                 }));
    registry.add("choose_folder", with_job(reach, [](ScanWork& s, JobId job, Invocation& inv) {
                     const auto warned = warned_of(inv);
                     if (!warned) return inv.invalid("warned", warned.error());
                     // Looked up only after `warned` has been read, so a bad argument is answered
                     // without the picker being involved.
                     auto picker = inv.state<FolderPicker>("folder_picker");
                     if (!picker) return picker.error();
                     return Answer::value(
                         write_json(choose_folder(s.job_scans(), s.whose(), job, *warned, **picker,
                                                  s.wall_clock().wall_ms(), s.job_records(), s.rows_may_have_moved())));
                 }));
    registry.add(
        "unbind_folder", with_job(reach, [](ScanWork& s, JobId job, Invocation& inv) {
            const auto warned = warned_of(inv);
            if (!warned) return inv.invalid("warned", warned.error());
            return Answer::value(write_json(unbind_folder(s.job_scans(), s.whose(), job, *warned, s.job_records(),
                                                          s.wall_clock().wall_ms(), s.rows_may_have_moved())));
        }));
    registry.add("pause_scan", with_job(reach, [](ScanWork& s, JobId job, Invocation&) {
                     // Needs neither the login nor the job's records, and takes no `warned`,
                     // unlike the cancel below.
                     return Answer::value(write_json(pause_scan(s.job_scans(), job)));
                 }));
    registry.add(
        "cancel_scan", with_job(reach, [](ScanWork& s, JobId job, Invocation& inv) {
            const auto warned = warned_of(inv);
            if (!warned) return inv.invalid("warned", warned.error());
            return Answer::value(write_json(cancel_scan(s.job_scans(), s.whose(), job, *warned, s.job_records(),
                                                        s.wall_clock().wall_ms(), s.rows_may_have_moved())));
        }));
    registry.add("source_folders", with_job(reach, [](ScanWork& s, JobId job, Invocation&) {
                     return said(source_folders(s.job_scans(), s.whose(), job, s.job_records()));
                 }));
    registry.add("remove_source_folder", with_job(reach, [](ScanWork& s, JobId job, Invocation& inv) {
                     return said(remove_source_folder(s.job_scans(), s.whose(), job,
                                                      std::filesystem::path(ipc::checked_text(inv, "path")),
                                                      ipc::checked_text(inv, "shown"), s.job_records()));
                 }));
    registry.add("review_source_photo", with_job(reach, [](ScanWork& s, JobId job, Invocation& inv) {
                     return said(review_source_photo(s.job_scans(), s.whose(), job, ipc::checked_text(inv, "source"),
                                                     ipc::checked_text(inv, "shown"), s.wall_clock().wall_ms(),
                                                     s.job_records()));
                 }));
    registry.add("open_source_folder", with_job(reach, [](ScanWork& s, JobId job, Invocation& inv) {
                     // The opener is made for this one call, whereas the folder picker is taken
                     // from the application state.
                     GioFolderOpener opener;
                     return said(open_source_folder(s.job_scans(), s.whose(), job, ipc::checked_text(inv, "path"),
                                                    s.job_records(), opener));
                 }));
}

}  // namespace zev::scan
