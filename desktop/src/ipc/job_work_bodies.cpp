#include "desktop/src/ipc/job_work_bodies.hpp"

#include <cstdlib>
#include <string>

#include "desktop/src/ipc/transfer.hpp"
#include "desktop/src/jobs/peer_files.hpp"
#include "desktop/src/jobs/subjects_view.hpp"

namespace zev::ipc {

std::optional<DirectoryKey> directory_key_of(std::string_view hex) {
    if (hex.size() != 64) return std::nullopt;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    DirectoryKey key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        const int high = digit(hex[2 * i]);
        const int low = digit(hex[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        key[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return key;
}

std::optional<DirectoryKey> directory_key_from_environment() {
    const char* hex = std::getenv("ZEV_DIRECTORY_KEY");
    return hex ? directory_key_of(hex) : std::nullopt;
}

namespace {

// Without a key no held directory can be checked: nobody is named from it.
jobs::Subjects::Directory directory_of(keychain::Items& items, const std::optional<DirectoryKey>& key) {
    if (!key) return [] { return directory::Colleagues{}; };
    return jobs::held_directory_of(items, *key);
}

}  // namespace

JobWorkService::JobWorkService(std::shared_ptr<JobsService> j, std::optional<DirectoryKey> directory_key)
    : jobs(std::move(j)),
      subjects(jobs->where, directory_of(jobs->session->items(), directory_key)),
      doors([service = jobs.get()] { return service->whose(); }, jobs->session->items()) {}

std::shared_ptr<JobWorkService> JobWorkService::open(std::shared_ptr<JobsService> jobs,
                                                     std::optional<DirectoryKey> directory_key) {
    return std::shared_ptr<JobWorkService>(new JobWorkService(std::move(jobs), directory_key));
}

namespace {

template <class F>
Body with_job_work(F f) {
    return [f](Invocation& inv) -> Answer {
        auto service = inv.state<JobWorkService>("job_work");
        if (!service) return service.error();
        return f(**service, inv);
    };
}

std::optional<JobId> job_of(const Invocation& inv) {
    const json::Value* v = inv.argument("job");
    if (!v) return std::nullopt;
    auto key = read_job_key(*v);
    if (!key) return std::nullopt;
    return JobId{key->value};
}

Body one_job_body(bool reread) {
    return with_job_work([reread](JobWorkService& s, Invocation& inv) {
        const auto job = job_of(inv);
        const json::Value* asked_value = inv.argument("asked");
        auto asked = asked_value ? jobs::read_asked(*asked_value) : json::Result<jobs::Asked>(jobs::Asked{});
        if (!job || !asked)
            return Answer::refusal(reread ? "invalid args for command `reread_subjects`"
                                          : "invalid args for command `subjects`");
        return Answer{true, jobs::write_text(jobs::one_job(s.subjects, s.doors, *job, *asked, reread))};
    });
}

}  // namespace

void add_job_work_bodies(Bodies& bodies) {
    bodies.insert_or_assign("subjects", one_job_body(false));
    bodies.insert_or_assign("reread_subjects", one_job_body(true));
    bodies.insert_or_assign("subject_timeline", with_job_work([](JobWorkService& s, Invocation& inv) {
                                const auto job = job_of(inv);
                                const json::Value* subject = inv.argument("subject");
                                const json::Value* order_value = inv.argument("order");
                                auto order = order_value ? read_enum<SubjectOrderDto>(*order_value)
                                                         : json::Result<SubjectOrderDto>(SubjectOrderDto::given_name);
                                if (!job || !subject || !subject->is_string() || !order)
                                    return Answer::refusal("invalid args for command `subject_timeline`");
                                return Answer::value(jobs::write_json(jobs::subject_timeline(
                                    s.subjects, s.jobs->session->clock(), *job, subject->as_string(), *order)));
                            }));
    bodies.insert_or_assign("close_subjects", with_job_work([](JobWorkService& s, Invocation&) {
                                jobs::close_subjects(s.subjects);
                                return Answer::null();
                            }));
    bodies.insert_or_assign("peer_files", with_job_work([](JobWorkService& s, Invocation&) {
                                return Answer::value(jobs::to_json(jobs::peer_files(s.jobs->rosters, s.jobs->keys)));
                            }));
}

}  // namespace zev::ipc
