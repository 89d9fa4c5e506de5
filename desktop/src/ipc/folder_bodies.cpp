/*
 * Registers the commands that scan a job, bind its photo folders and hide or look up its photos. A
 * call passes through one wrapper, which finds the shared job-work service and reads the `job`
 * argument; the command's own lambda then reads what else it needs and hands over to the scan
 * code. Arguments that do not read are refused before any scan code runs. The login and the clock
 * are asked for at each call, so a registered body carries nothing over from one call to the next.
 */
#include "desktop/src/ipc/folder_bodies.hpp"

#include <string>
#include <vector>

#include "desktop/src/ipc/job_work_bodies.hpp"
#include "desktop/src/ipc/transfer.hpp"
#include "desktop/src/scan/commands.hpp"
#include "desktop/src/scan/folders.hpp"
#include "desktop/src/scan/hidden.hpp"
#include "desktop/src/scan/source_commands.hpp"
#include "desktop/src/scan/steps.hpp"

namespace zev::ipc {

namespace {

// Wraps `f` so that it runs only with a service and a readable job. The service is looked up
// first, so when it is absent its own error is the answer, even if `job` would not have read
// either.
template <class F>
Body with_job(std::string_view name, F f) {
    // The closure outlives this call, so it keeps its own copy of the name instead of the view it
    // was given.
    return [name = std::string(name), f](Invocation& inv) -> Answer {
        auto service = inv.state<JobWorkService>("job_work");
        if (!service) return service.error();
        const json::Value* v = inv.argument("job");
        // A missing `job` is turned into a read error, which lets one test below refuse both the
        // missing and the unreadable case with the same words.
        auto key = v ? read_job_key(*v) : json::Result<JobKey>(std::unexpected(json::Error::custom("missing")));
        if (!key) return Answer::refusal("invalid args `job` for command `" + name + "`");
        return f(**service, JobId{key->value}, inv);
    };
}


// The `warned` argument as the scan's commands take it; none when it does
// not read.
std::optional<std::optional<scan::UploadLeft>> warned_of(const Invocation& inv) {
    // Two layers of optional keep two cases apart. The outer one is empty when the argument does
    // not read, and the caller refuses; the inner one is empty when it reads but carries no
    // counts. A page that was warned of 3 to fix and 1 failed gives `UploadLeft{3, 1}`.
    auto warned = upload::ledger::UploadLeftDto::read_warned(inv.argument("warned"));
    if (!warned) return std::nullopt;
    if (!*warned) return std::optional<scan::UploadLeft>{};
    return std::optional<scan::UploadLeft>{scan::UploadLeft{(*warned)->to_fix, (*warned)->failed}};
}

// The `photos` argument: a list of photo ids; none when it does not read.
std::optional<std::vector<std::string>> photos_of(const Invocation& inv) {
    // A missing list and an unreadable one both come back as none, while an empty list that reads
    // comes back as an empty vector and is passed on.
    const json::Value* v = inv.argument("photos");
    if (!v) return std::nullopt;
    auto photos = json::read_array(*v, json::read_string);
    if (!photos) return std::nullopt;
    return std::move(*photos);
}

// Time comes from the session's clock rather than the system's, so these commands and the session
// agree on what now is.
std::int64_t now_ms(JobWorkService& s) { return s.jobs->session->clock().wall_ms(); }

// Tells the uploads board that the job's rows may have moved.
scan::RowsMayHaveMoved told(JobWorkService& s) {
    // The callback holds the jobs' state by shared pointer and not the service by reference, so it
    // stays valid however long the scan code keeps it.
    return [jobs = s.jobs](JobId job) { jobs->row_may_have_moved(job); };
}

// The run's steps over the call's progress channel.
class ChannelTelling final : public scan::Telling {
public:
    // Keeps a reference to the call's own channel slot, so this object must not outlive the
    // invocation.
    explicit ChannelTelling(std::optional<Channel>& channel) : channel_(channel) {}
    void step(scan::ScanStep step) override {
        // A call made without a progress channel still scans; its steps are simply dropped.
        if (channel_) channel_->send(scan::write_json(step));
    }

private:
    std::optional<Channel>& channel_;
};

// A Photo Folders answer: the value, or the sentence the page shows as it is.
template <class T>
Answer said(const std::expected<T, scan::Said>& answer) {
    // The error goes out as an error value, not as a refusal: refusals here are for arguments that
    // do not read.
    if (!answer) return Answer::error_value(json::Out(answer.error()));
    // For `void` there is nothing to dereference, so success is sent as null; the compile-time
    // branch keeps `*answer` from being compiled into JSON for that case.
    if constexpr (std::is_void_v<T>) {
        return Answer::null();
    } else {
        return Answer::value(scan::write_json(*answer));
    }
}

}  // namespace

void add_folder_bodies(Bodies& bodies) {
    bodies.insert_or_assign("scan", with_job("scan", [](JobWorkService& s, JobId job, Invocation& inv) {
                                // The login is read once and used for the tagging and the scan
                                // alike, so both work for the same person even if the login
                                // changes meanwhile.
                                const auto login = s.jobs->whose();
                                scan::ScanInputs inputs;
                                // Without a login the inputs stay empty, and the scan is still
                                // called so that it gives the answer for that case itself.
                                if (login) {
                                    const Phones phones = s.phones(job);
                                    for (const Pass& pass : phones.passes) inputs.passes.push_back(pass.local_ms());
                                    const scan::TagInputs tags = s.tag_inputs(*login, job);
                                    inputs.tagging = scan::Tagging::read(s.jobs->where.rosters, *login, job,
                                                                         tags.prefix, tags.key, s.jobs->caches);
                                }
                                ChannelTelling telling(inv.channel());
                                // The result is kept in a local so that the channel can be let go
                                // after the last step and before the answer is built. Resetting it
                                // any earlier would silence the steps, since `telling` looks at
                                // the same slot.
                                const scan::Scanned scanned =
                                    scan::scan(*s.jobs->scans, login, job, telling, inputs, s.jobs->records, now_ms(s), told(s));
                                // Letting the channel go sends its end marker.
                                inv.channel().reset();
                                return Answer::value(scan::write_json(scanned));
                            }));
    bodies.insert_or_assign(
        "bind_folder", with_job("bind_folder", [](JobWorkService& s, JobId job, Invocation& inv) {
            const json::Value* paths_value = inv.argument("paths");
            // The empty list only stands in where `paths` is missing; the test below still refuses
            // that call. A list that was sent and is empty goes through to `bind_folder`.
            auto paths = paths_value ? json::read_array(*paths_value, json::read_string)
                                     : json::Result<std::vector<std::string>>(std::vector<std::string>{});
            const auto warned = warned_of(inv);
            if (!paths_value || !paths || !warned) return Answer::refusal("invalid args for command `bind_folder`");
            // Built only after the refusal above, because it dereferences `paths`.
            const std::vector<std::filesystem::path> folders(paths->begin(), paths->end());
            return Answer::value(scan::write_json(scan::bind_folder(*s.jobs->scans, s.jobs->whose(), job, folders,
                                                                    *warned, now_ms(s), s.jobs->records, told(s))));
        }));
    bodies.insert_or_assign("choose_folder",
                            with_job("choose_folder", [](JobWorkService& s, JobId job, Invocation& inv) {
                                const auto warned = warned_of(inv);
                                if (!warned) return Answer::refusal("invalid args for command `choose_folder`");
                                // The picker is separate state, looked up once the arguments have
                                // read; if it is not there, the lookup's error is the answer and
                                // nothing is chosen.
                                auto picker = inv.state<scan::FolderPicker>("folder_picker");
                                if (!picker) return picker.error();
                                return Answer::value(scan::write_json(scan::choose_folder(
                                    *s.jobs->scans, s.jobs->whose(), job, *warned, **picker, now_ms(s),
                                    s.jobs->records, told(s))));
                            }));
    bodies.insert_or_assign("unbind_folder",
                            with_job("unbind_folder", [](JobWorkService& s, JobId job, Invocation& inv) {
                                const auto warned = warned_of(inv);
                                if (!warned) return Answer::refusal("invalid args for command `unbind_folder`");
                                return Answer::value(scan::write_json(scan::unbind_folder(
                                    *s.jobs->scans, s.jobs->whose(), job, *warned, s.jobs->records, told(s))));
                            }));
    bodies.insert_or_assign("source_folders",
                            with_job("source_folders", [](JobWorkService& s, JobId job, Invocation&) {
                                return said(scan::source_folders(*s.jobs->scans, s.jobs->whose(), job, s.jobs->records));
                            }));
    bodies.insert_or_assign(
        "remove_source_folder", with_job("remove_source_folder", [](JobWorkService& s, JobId job, Invocation& inv) {
            const auto path = text_of(inv, "path");
            const auto shown = text_of(inv, "shown");
            if (!path || !shown) return Answer::refusal("invalid args for command `remove_source_folder`");
            return said(scan::remove_source_folder(*s.jobs->scans, s.jobs->whose(), job, std::filesystem::path(*path),
                                                   *shown, s.jobs->records));
        }));
    bodies.insert_or_assign(
        "review_source_photo", with_job("review_source_photo", [](JobWorkService& s, JobId job, Invocation& inv) {
            const auto source = text_of(inv, "source");
            const auto shown = text_of(inv, "shown");
            if (!source || !shown) return Answer::refusal("invalid args for command `review_source_photo`");
            return said(scan::review_source_photo(*s.jobs->scans, s.jobs->whose(), job, *source, *shown, now_ms(s),
                                                  s.jobs->records));
        }));
    bodies.insert_or_assign("open_source_folder",
                            with_job("open_source_folder", [](JobWorkService& s, JobId job, Invocation& inv) {
                                const auto path = text_of(inv, "path");
                                if (!path) return Answer::refusal("invalid args for command `open_source_folder`");
                                scan::GioFolderOpener opener;
                                return said(scan::open_source_folder(*s.jobs->scans, s.jobs->whose(), job, *path,
                                                                     s.jobs->records, opener));
                            }));
    // One body serves both commands, and `hidden` is the mark it sets: true for `hide_photos`,
    // false for `unhide_photos`.
    for (const bool hidden : {true, false}) {
        const std::string_view name = hidden ? "hide_photos" : "unhide_photos";
        bodies.insert_or_assign(std::string(name),
                                with_job(name, [hidden, name](JobWorkService& s, JobId job, Invocation& inv) {
                                    const auto photos = photos_of(inv);
                                    if (!photos) return Answer::refusal("invalid args `photos` for command `" +
                                                                        std::string(name) + "`");
                                    return Answer::value(scan::write_json(scan::mark(*s.jobs->scans, s.jobs->whose(),
                                                                                     job, *photos, hidden, now_ms(s),
                                                                                     s.jobs->records)));
                                }));
    }
    bodies.insert_or_assign("hidden_photos", with_job("hidden_photos", [](JobWorkService& s, JobId job, Invocation&) {
                                return Answer::value(
                                    scan::write_json(scan::hidden_photos(*s.jobs->scans, s.jobs->whose(), job)));
                            }));
    bodies.insert_or_assign(
        "photos_on_provider", with_job("photos_on_provider", [](JobWorkService& s, JobId job, Invocation& inv) {
            const auto photos = photos_of(inv);
            if (!photos) return Answer::refusal("invalid args `photos` for command `photos_on_provider`");
            return Answer::value(json::Out(
                scan::photos_on_provider(*s.jobs->scans, s.jobs->whose(), job, *photos)));
        }));
}

}  // namespace zev::ipc
