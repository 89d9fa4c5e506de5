/*
 * Ties eight command names to the work on jobs. Each body is handed the shared JobsWork and the
 * call, reads its arguments, runs one operation and turns the outcome into an answer. The three
 * list commands answer with the same kind of view, so the page can draw any of them alike. Only
 * the roster download also speaks while it runs, over the channel of its call.
 */
#include "desktop/src/jobs/bodies.hpp"

#include "desktop/src/ipc/transfer.hpp"
#include "desktop/src/jobs/holdings_commands.hpp"
#include "desktop/src/jobs/view.hpp"

namespace zev::jobs {

namespace {

using ipc::Answer;
using ipc::Channel;
using ipc::Invocation;

// The act a job's row was drawing, from its wire word.
CloseControl act_of(ipc::CloseControlDto control) {
    // There is no default, so a compiler can warn when a new word is left out. The return after
    // the switch serves a value outside the enum.
    switch (control) {
        case ipc::CloseControlDto::remove_from_device:
            return CloseControl::remove_from_device;
        case ipc::CloseControlDto::done:
            return CloseControl::done;
    }
    return CloseControl::done;
}

// None is a valid result here, and select_job passes it on as it is. The commands that cannot work
// without a job use checked_job instead.
std::optional<JobId> job_argument(const Invocation& inv) { return ipc::job_key_argument(inv.argument("job")); }

Answer view_answer(const JobsView& view) { return Answer::value(write_json(view)); }

// The download's steps over the call's progress channel.
class ChannelSaying final : public Saying {
public:
    // Keeps a reference to the call's own slot and not a second hold on the channel. When the slot
    // is reset the channel really goes, and a later step would find it empty and say nothing.
    explicit ChannelSaying(std::optional<Channel>& channel) : channel_(channel) {}
    void step(DownloadStep step) override {
        if (channel_) channel_->send(to_json(step));
    }

private:
    std::optional<Channel>& channel_;
};

}  // namespace

void register_bodies(ipc::Registry& registry, ipc::Reach<JobsWork> reach) {
    registry.add(
        "jobs", ipc::over_reach(reach, [](JobsWork& s, Invocation& inv) {
            return view_answer(s.held_listing().view(ipc::checked_text(inv, "query"), ipc::checked_text(inv, "today")));
        }));
    registry.add("restore_jobs", ipc::over_reach(reach, [](JobsWork& s, Invocation& inv) {
                     return view_answer(s.held_listing().restore(s.whose(), ipc::checked_text(inv, "query"),
                                                                 ipc::checked_text(inv, "today")));
                 }));
    registry.add("refresh_jobs", ipc::over_reach(reach, [](JobsWork& s, Invocation& inv) {
                     return view_answer(s.held_listing().refresh(
                         s.signing_in().spending(), ipc::checked_text(inv, "query"), ipc::checked_text(inv, "today")));
                 }));
    registry.add("holdings", ipc::over_reach(reach, [](JobsWork& s, Invocation&) {
                     return Answer::value(
                         to_json(holdings_command(s.held_rosters(), s.held_listing(), s.whose(), s.machine_keys())));
                 }));
    registry.add("select_job", ipc::over_reach(reach, [](JobsWork& s, Invocation& inv) {
                     select_job(s.held_rosters(), job_argument(inv), s.apply_job_menu());
                     return Answer::null();
                 }));
    registry.add("download_roster", ipc::over_reach(reach, [](JobsWork& s, Invocation& inv) {
                     const JobId job = ipc::checked_job(inv);
                     ChannelSaying saying(inv.channel());
                     // Needs a name of its own, because download_roster takes it by a reference
                     // that a temporary cannot bind to.
                     DownloadNeeds downloading = s.download_needs();
                     auto downloaded =
                         download_roster(s.held_rosters(), s.held_listing(), downloading, job, saying, s.afterwards());
                     // Letting the channel go sends its end marker.
                     inv.channel().reset();
                     // Written after the reset, so the progress has ended before the answer is
                     // returned.
                     return Answer::value(to_json(downloaded));
                 }));
    registry.add("finish_job", ipc::over_reach(reach, [](JobsWork& s, Invocation& inv) {
                     const JobId job = ipc::checked_job(inv);
                     // Both arguments are read before any work on the job starts, so a word that
                     // cannot be read leaves the job as it was.
                     auto control = ipc::read_enum<ipc::CloseControlDto>(*inv.argument("control"));
                     if (!control) return inv.invalid("control", control.error());
                     auto warned = upload::ledger::read_warned(inv.argument("warned"));
                     if (!warned) return inv.invalid("warned", warned.error());
                     FinishNeeds finishing = s.finish_needs();
                     return Answer::value(to_json(
                         finish_job(s.held_rosters(), finishing, job, act_of(*control), *warned, s.afterwards())));
                 }));
    registry.add("reopen_job", ipc::over_reach(reach, [](JobsWork& s, Invocation& inv) {
                     // The outcome is a single word, sent as a JSON string and not as an object.
                     return Answer::value(json::Out(std::string(
                         word(reopen_job(s.held_rosters(), s.signing_in(), ipc::checked_job(inv), s.afterwards())))));
                 }));
}

}  // namespace zev::jobs
