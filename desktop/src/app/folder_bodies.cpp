#include "desktop/src/app/folder_bodies.hpp"

#include <string>
#include <vector>

#include "desktop/src/app/job_work_bodies.hpp"
#include "desktop/src/ipc/transfer.hpp"
#include "desktop/src/scan/commands.hpp"
#include "desktop/src/scan/folders.hpp"
#include "desktop/src/decisions/hidden.hpp"
#include "desktop/src/scan/source_commands.hpp"
#include "desktop/src/scan/steps.hpp"

namespace zev::ipc {

namespace {

template <class F>
Body with_job(F f) {
    return [f](Invocation& inv) -> Answer {
        auto service = inv.state<JobWorkService>("job_work");
        if (!service) return service.error();
        return f(**service, checked_job(inv), inv);
    };
}

// The `warned` argument as the scan's commands take it (absent or null: none).
json::Result<std::optional<scan::UploadLeft>> warned_of(const Invocation& inv) {
    auto warned = upload::ledger::UploadLeftDto::read_warned(inv.argument("warned"));
    if (!warned) return std::unexpected(std::move(warned).error());
    if (!*warned) return std::optional<scan::UploadLeft>{};
    return std::optional<scan::UploadLeft>{scan::UploadLeft{(*warned)->to_fix, (*warned)->failed}};
}

std::int64_t now_ms(JobWorkService& s) { return s.jobs->session->clock().wall_ms(); }

// Tells the uploads board that the job's rows may have moved.
scan::RowsMayHaveMoved told(JobWorkService& s) {
    return [jobs = s.jobs](JobId job) { jobs->row_may_have_moved(job); };
}

// The run's steps over the call's progress channel.
class ChannelTelling final : public scan::Telling {
public:
    explicit ChannelTelling(std::optional<Channel>& channel) : channel_(channel) {}
    void step(scan::ScanStep step) override {
        if (channel_) channel_->send(scan::write_json(step));
    }

private:
    std::optional<Channel>& channel_;
};

// A Photo Folders answer: the value, or the sentence the page shows as it is.
template <class T>
Answer said(const std::expected<T, scan::Said>& answer) {
    if (!answer) return Answer::error_value(json::Out(answer.error()));
    if constexpr (std::is_void_v<T>) {
        return Answer::null();
    } else {
        return Answer::value(scan::write_json(*answer));
    }
}

}  // namespace

void add_folder_bodies(Bodies& bodies) {
    bodies.insert_or_assign("scan", with_job([](JobWorkService& s, JobId job, Invocation& inv) {
                                const auto login = s.jobs->whose();
                                scan::ScanInputs inputs;
                                if (login) {
                                    const Phones phones = s.phones(job);
                                    for (const Pass& pass : phones.passes) inputs.passes.push_back(pass.local_ms());
                                    const photo::TagInputs tags = s.tag_inputs(*login, job);
                                    inputs.tagging = photo::Tagging::read(s.jobs->where.rosters, *login, job,
                                                                          tags.prefix, tags.key, s.jobs->caches);
                                }
                                ChannelTelling telling(inv.channel());
                                const scan::Scanned scanned =
                                    scan::scan(*s.jobs->scans, login, job, telling, inputs, s.jobs->records, now_ms(s), told(s));
                                // Letting the channel go sends its end marker.
                                inv.channel().reset();
                                return Answer::value(scan::write_json(scanned));
                            }));
    bodies.insert_or_assign(
        "bind_folder", with_job([](JobWorkService& s, JobId job, Invocation& inv) {
            const auto paths = checked_texts(inv, "paths");
            const auto warned = warned_of(inv);
            if (!warned) return inv.invalid("warned", warned.error());
            const std::vector<std::filesystem::path> folders(paths.begin(), paths.end());
            return Answer::value(scan::write_json(scan::bind_folder(*s.jobs->scans, s.jobs->whose(), job, folders,
                                                                    *warned, now_ms(s), s.jobs->records, told(s))));
        }));
    bodies.insert_or_assign("choose_folder", with_job([](JobWorkService& s, JobId job, Invocation& inv) {
                                const auto warned = warned_of(inv);
                                if (!warned) return inv.invalid("warned", warned.error());
                                auto picker = inv.state<scan::FolderPicker>("folder_picker");
                                if (!picker) return picker.error();
                                return Answer::value(scan::write_json(scan::choose_folder(
                                    *s.jobs->scans, s.jobs->whose(), job, *warned, **picker, now_ms(s),
                                    s.jobs->records, told(s))));
                            }));
    bodies.insert_or_assign("unbind_folder", with_job([](JobWorkService& s, JobId job, Invocation& inv) {
                                const auto warned = warned_of(inv);
                                if (!warned) return inv.invalid("warned", warned.error());
                                return Answer::value(scan::write_json(scan::unbind_folder(
                                    *s.jobs->scans, s.jobs->whose(), job, *warned, s.jobs->records, told(s))));
                            }));
    bodies.insert_or_assign("source_folders", with_job([](JobWorkService& s, JobId job, Invocation&) {
                                return said(scan::source_folders(*s.jobs->scans, s.jobs->whose(), job, s.jobs->records));
                            }));
    bodies.insert_or_assign("remove_source_folder", with_job([](JobWorkService& s, JobId job, Invocation& inv) {
                                return said(scan::remove_source_folder(*s.jobs->scans, s.jobs->whose(), job,
                                                                       std::filesystem::path(checked_text(inv, "path")),
                                                                       checked_text(inv, "shown"), s.jobs->records));
                            }));
    bodies.insert_or_assign(
        "review_source_photo", with_job([](JobWorkService& s, JobId job, Invocation& inv) {
            return said(scan::review_source_photo(*s.jobs->scans, s.jobs->whose(), job, checked_text(inv, "source"),
                                                  checked_text(inv, "shown"), now_ms(s), s.jobs->records));
        }));
    bodies.insert_or_assign(
        "open_source_folder", with_job([](JobWorkService& s, JobId job, Invocation& inv) {
            scan::GioFolderOpener opener;
            return said(scan::open_source_folder(*s.jobs->scans, s.jobs->whose(), job, checked_text(inv, "path"),
                                                 s.jobs->records, opener));
        }));
    for (const bool hidden : {true, false}) {
        const std::string_view name = hidden ? "hide_photos" : "unhide_photos";
        bodies.insert_or_assign(std::string(name), with_job([hidden](JobWorkService& s, JobId job, Invocation& inv) {
                                    return Answer::value(scan::write_json(
                                        scan::mark(*s.jobs->scans, s.jobs->whose(), job, checked_texts(inv, "photos"),
                                                   hidden, now_ms(s), s.jobs->records)));
                                }));
    }
    bodies.insert_or_assign("hidden_photos", with_job([](JobWorkService& s, JobId job, Invocation&) {
                                return Answer::value(
                                    scan::write_json(scan::hidden_photos(*s.jobs->scans, s.jobs->whose(), job)));
                            }));
    bodies.insert_or_assign("photos_on_provider", with_job([](JobWorkService& s, JobId job, Invocation& inv) {
                                return Answer::value(json::Out(scan::photos_on_provider(
                                    *s.jobs->scans, s.jobs->whose(), job, checked_texts(inv, "photos"))));
                            }));
}

}  // namespace zev::ipc
