/*
 * Joins the subjects page's commands to the state they work on. Each registered body reads its
 * arguments, answers `invalid` for one that cannot be read, and passes the rest to a plain
 * function or to the objects reached through `SubjectsWork`. The page's reading is shared:
 * `subjects` makes or reuses it, the timeline and the marks look rows up in it, and
 * `close_subjects` drops it.
 */
#include "desktop/src/jobs/subject_bodies.hpp"

#include "desktop/src/ipc/transfer.hpp"
#include "desktop/src/jobs/peer_files.hpp"
#include "desktop/src/jobs/subjects_view.hpp"

namespace zev::jobs {

// The login is asked for before the key, so a signed-out caller gets `no_login` without the
// keychain being asked for the roster key. A refusal here returns before `subjects` is touched, so
// a reading already held stays held.
SubjectsView one_job(Subjects& subjects, SubjectsNeeds& needs, JobId job, const Asked& asked, bool reread) {
    std::optional<std::string> login = needs.whose();
    if (!login) return SubjectsView::refused(job, asked, SubjectsRefusal::no_login);
    std::optional<sealed::SealingKey> key = needs.sealing_key();
    if (!key) return SubjectsView::refused(job, asked, SubjectsRefusal::no_key);
    // A missing device key is no refusal: the roster is still read, only without a place to look
    // for journals.
    const std::optional<DeviceKey> device = needs.device_key();
    return subjects.answer(*login, *key, device, job, asked, reread);
}

void close_subjects(Subjects& subjects) { subjects.forget(); }

std::vector<ipc::SubjectEntryDto> subject_timeline(Subjects& subjects, const net::Clock& clock, JobId job,
                                                   std::string_view key, ipc::SubjectOrderDto order) {
    // One moment serves the whole timeline, so two entries by one colleague are not named as of
    // different times.
    const std::int64_t now_ms = clock.wall_ms();
    return subjects.timeline(job, key, order, now_ms);
}

json::Out write_json(const std::vector<ipc::SubjectEntryDto>& entries) {
    json::Out out = json::Out::array();
    for (const ipc::SubjectEntryDto& entry : entries) out.push_back(wire::to_json(entry));
    return out;
}

void register_subject_bodies(ipc::Registry& registry, ipc::Reach<SubjectsWork> reach) {
    using ipc::Answer;
    using ipc::Invocation;
    // Both commands share one body and differ only in the flag, which the handler captures by
    // value because it outlives this loop.
    for (const bool reread : {false, true}) {
        registry.add(reread ? "reread_subjects" : "subjects",
                     ipc::over_reach(reach, [reread](SubjectsWork& s, Invocation& inv) {
                         auto asked = read_asked(*inv.argument("asked"));
                         if (!asked) return inv.invalid("asked", asked.error());
                         // The view is already JSON text from `write_text`, so it goes into the
                         // answer directly, unlike the timeline below, which is built as a JSON
                         // value.
                         return Answer{true, write_text(one_job(s.subjects_page(), s.subjects_needs(),
                                                                ipc::checked_job(inv), *asked, reread))};
                     }));
    }
    registry.add(
        "subject_timeline", ipc::over_reach(reach, [](SubjectsWork& s, Invocation& inv) {
            auto order = ipc::read_enum<ipc::SubjectOrderDto>(*inv.argument("order"));
            if (!order) return inv.invalid("order", order.error());
            return Answer::value(write_json(subject_timeline(s.subjects_page(), s.wall_clock(), ipc::checked_job(inv),
                                                             ipc::checked_text(inv, "subject"), *order)));
        }));
    registry.add("close_subjects", ipc::over_reach(reach, [](SubjectsWork& s, Invocation&) {
                     close_subjects(s.subjects_page());
                     return Answer::null();
                 }));
    // Answered with what is held afterwards; null where nothing readable is
    // held. Never a fault.
    registry.add("refresh_directory", ipc::over_reach(reach, [](SubjectsWork& s, Invocation&) {
                     const auto reading = s.refresh_directory();
                     return reading ? Answer::value(reading->to_json()) : Answer::null();
                 }));
    registry.add("set_flag", ipc::over_reach(reach, [](SubjectsWork& s, Invocation& inv) {
                     auto flag = ipc::read_enum<ipc::FlagKindDto>(*inv.argument("flag"));
                     if (!flag) return inv.invalid("flag", flag.error());
                     const auto written = s.subject_flags().set_flag(
                         s.subjects_page(), s.subjects_needs(), ipc::checked_job(inv), ipc::checked_text(inv, "key"),
                         ipc::to_domain(*flag), ipc::checked_bool(inv, "raised"),
                         [&s](std::string fault) { s.note_fault(std::move(fault)); });
                     return Answer::value(written.to_json());
                 }));
    registry.add("peer_files", ipc::over_reach(reach, [](SubjectsWork& s, Invocation&) {
                     return Answer::value(to_json(peer_files(s.peer_rosters(), s.peer_keys())));
                 }));
}

}  // namespace zev::jobs
