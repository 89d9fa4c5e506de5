// Every per-job command over generated picture days of 4,000, 16,000 and
// 50,000 photos (ZEV_BENCH_SCALE_SIZES, a comma-separated list, says
// otherwise), each command timed through the application as start-up
// assembles it (its command bodies, or the services they call),
// against the loopback platform; a command the page calls is timed from its
// request's text to its answer's text. A day's photos are tiny JPEGs (32 x 24,
// a 160 x 120 EXIF thumbnail each), bound and catalogued by a scan, every
// 50th JPEG hidden and the raw photos hidden, every 10th delivered photo
// taken out of the plan after the first commit; then the job restored,
// committed again and put back by a write pass with no frames. Every size
// runs the same commands over the same kind of day.
//
// ZEV_BENCH_ROUNDS rounds (5 unless told) each make a fresh day of every
// size, each in a process of its own, and time each command on every day
// back to back, so that the sizes of a command meet the machine as it is
// then: a machine shared with others runs slower or faster for seconds at a
// time, which weighs on the commands timed close together alike. A command
// that only reads and takes well under a second (the plan's readiness, the
// grid's rows, the written counts, the board) is timed three times a round,
// the sizes in turn, and the median of a day's three is its figure for the
// round: on a shared machine another's work comes and goes for seconds at a
// time, so that a call of under a second meets it whole or not at all, and
// one such call of one size would move the round's growth by a third. The
// sizes go ascending in one round and descending in the next, so that
// neither size always meets the machine first. The table printed at the end
// gives each command's median seconds at each size with the least and
// greatest, and its growth from the second-largest size to the largest
// beside the ideal (the ratio of the photos): the median of the rounds'
// growths, with the least and greatest. A command whose work is linear in
// the job grows by about that ratio, one that walks the job for each photo
// by its square. The load is printed as each round begins and as the table
// is. The files go to the temporary directory (TMPDIR): on a disk, the sync
// of each of tens of thousands of tiny files takes longer than the work
// timed, so the figures are read with TMPDIR on a tmpfs; the table says
// which it was.
// ZEV_BENCH_SCALE_UNTIL ends each round after the first command whose name
// holds its text, to time (or profile) the commands up to one alone.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <linux/magic.h>
#include <sched.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "desktop/src/app/bench/rounds.hpp"
#include "desktop/src/app/job_work_bodies.hpp"
#include "desktop/src/app/tests/support/day_app.hpp"
#include "desktop/src/commit/load.hpp"
#include "desktop/src/commit/rules.hpp"
#include "desktop/src/commit/write_pass.hpp"
#include "desktop/src/commit/written.hpp"
#include "desktop/src/ledger/ledger.hpp"
#include "desktop/src/scan/commands.hpp"
#include "desktop/src/scan/folders.hpp"
#include "desktop/src/scan/run.hpp"
#include "desktop/src/scan/scans.hpp"
#include "desktop/src/scan/sources.hpp"
#include "net/tests/support/manual_clock.hpp"
#include "provider/tests/support/fake_platform.hpp"
#include "session/keychain/tests/support/private_keyring.hpp"
#include "store/peers/phones.hpp"

namespace {

namespace fsys = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

std::vector<int> scale_sizes() {
    return zev::app::bench_rounds::sizes_from("ZEV_BENCH_SCALE_SIZES", "4000,16000,50000", 200);
}

fsys::path scale_root() {
    std::string pattern = (fsys::temp_directory_path() / "zev-scale-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("no folder for the scale benchmark: " + pattern);
    // Catalogued paths must be their own canonical form for the pass to write them.
    return fsys::canonical(pattern);
}

// The temporary directory, and whether it is a tmpfs.
std::string where_files_go() {
    const fsys::path dir = fsys::temp_directory_path();
    struct statfs info{};
    const bool tmpfs = ::statfs(dir.c_str(), &info) == 0 && info.f_type == TMPFS_MAGIC;
    return dir.string() + (tmpfs ? " (tmpfs)" : " (not a tmpfs: each photo's sync is the disk's)");
}

std::size_t cores_here() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return static_cast<std::size_t>(std::max(1, CPU_COUNT(&set)));
}

// A command's answer as the page receives it, read into JSON only once the
// clock has stopped: reading it is the page's work, not the command's.
struct Reply {
    std::string text;
};

// Seconds by command and size, a figure for each round in the order of the
// rounds; the commands in the order they were first timed.
struct Table {
    std::vector<std::string> order;
    std::map<std::string, std::map<int, std::vector<double>>> seconds;

    // A day's calls of a command in one round: their median is the round's figure.
    void add(const std::string& command, int photos, const std::vector<double>& calls) {
        if (!seconds.contains(command)) order.push_back(command);
        const double took = zev::app::bench_rounds::spread_of(calls).median;
        seconds[command][photos].push_back(took);
        std::string each;
        if (calls.size() > 1)
            for (double c : calls) each += fmt::format("{}{:.3f}", each.empty() ? " (the median of " : ", ", c);
        std::fprintf(stderr, "  %-44s %6d photos %9.3f s%s\n", command.c_str(), photos, took,
                     each.empty() ? "" : (each + ")").c_str());
    }
};

// A day's step's command and its seconds, and whether it is the command
// ZEV_BENCH_SCALE_UNTIL names.
struct Timer {
    std::string command;
    double seconds = 0;
    bool until = false;

    template <class Work>
    auto time(const std::string& name, Work&& work) {
        const auto start = Clock::now();
        auto answer = work();
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        command = name;
        if (const char* named = std::getenv("ZEV_BENCH_SCALE_UNTIL");
            named != nullptr && *named != '\0' && name.find(named) != std::string::npos)
            until = true;
        if constexpr (std::is_same_v<decltype(answer), Reply>)
            return json::parse(answer.text);
        else
            return answer;
    }
};

struct Quiet final : zev::scan::Telling {
    void step(zev::scan::ScanStep) override {}
};
struct QuietCommit final : zev::commit::Telling {
    void step(const zev::commit::CommitStep&) override {}
};

std::int64_t now_for(const zev::testing::PictureDay& day) { return day.photos.back().phone_utc_ms + 3'600'000; }

json job_call(zev::app::testing::DayApp& app, const std::string& command, const zev::testing::PictureDay& day,
              json payload = json::object()) {
    payload["job"] = day.job.value;
    return app.call(command, payload);
}

// Times `command` on the day's job from the request the page sends, as text,
// to the answer's text.
json timed_job_call(Timer& timer, const std::string& name, zev::app::testing::DayApp& app, const std::string& command,
                    const zev::testing::PictureDay& day, json payload = json::object()) {
    payload["job"] = day.job.value;
    const std::string request = payload.dump();
    return timer.time(name, [&] { return Reply{app.answer_text(command, request)}; });
}

json must(json answer, const std::string& key, const std::string& value, const std::string& what) {
    if (!answer.contains(key) || answer[key] != value) throw std::runtime_error(what + ": " + answer.dump());
    return answer;
}

// The day's scan as the scan command runs it, with the passes the phones'
// journals mark and the day's own clock.
zev::scan::Scanned scan_day(zev::app::testing::DayApp& app, const zev::testing::PictureDay& day,
                            const zev::clock::Phones& phones) {
    zev::scan::JobRecordsOnDisk records;
    zev::scan::ScanInputs inputs{{}, zev::photo::Tagging{std::nullopt, "CODE=", false, false}};
    for (const zev::clock::Pass& pass : phones.passes)
        inputs.passes.push_back(pass.mark.at_ms + std::int64_t{pass.zone_minutes.value_or(0)} * 60'000);
    Quiet quiet;
    const zev::net::testing::ManualClock clock(now_for(day));
    return zev::scan::scan(*app.jobs->scans, day.login, day.job, quiet, inputs, records, clock);
}

// A generated day of `photos` photos and the application over it, signed
// in, the day written under this machine's keys; its files go with it.
struct Day {
    explicit Day(int photos);
    Day(const Day&) = delete;
    Day& operator=(const Day&) = delete;
    ~Day() {
        app.reset();
        std::error_code ignored;
        fsys::remove_all(root, ignored);
    }

    int photos;
    fsys::path root = scale_root();
    fsys::path data = root / "data";
    fsys::path folder = root / "photos";
    zev::testing::PictureDay day;
    zev::provider::testing::FakePlatform fake;
    std::unique_ptr<zev::app::testing::DayApp> app;
    zev::clock::Phones phones;
    std::optional<zev::scan_dir::ScanDir> dir;
    // What the steps hand on.
    std::string one_hidden;
    std::set<std::string> hidden_names;  // a move refuses a hidden photo: it is not in the index
    std::string print;
};

Day::Day(int size)
    : photos(size),
      day(zev::testing::plan_day(
          {.seed = 11, .subjects = std::max(24, size / 8), .photos = size, .width = 32, .height = 24})) {
    fake.keep_bodies(false);
    // The day's job and codes, listed by the platform's own pages (a job of
    // thousands of codes takes many).
    fake.edit([&](zev::provider::testing::FakeStudio& studio) {
        studio.users.push_back({"ann", "pw"});
        studio.accounts = {day.studio.value};
        studio.storage[day.studio.value] = zev::provider::testing::FakeStorage{1ull << 40, 0, 1ull << 40, false};
        studio.jobs = {{day.job.value, "Picture day", "day-1", "created", "2026-05-04", std::nullopt, 24}};
        std::int64_t id = 100;
        for (const auto& [subject, code] : day.access_codes)
            studio.passwords.push_back({++id, day.job.value, code, subject.value});
    });
    app = std::make_unique<zev::app::testing::DayApp>(data, fake.base());
    // The job page's work (moves, hides, the sheet, calibration), as start-up adds it.
    app->state->manage(zev::app::JobWorkService::open(app->jobs, std::nullopt));
    if (const json in = app->call("sign_in", {{"username", "ann"}, {"password", "pw"}});
        in.dump().find("signed-in") == std::string::npos)
        throw std::runtime_error("sign-in: " + in.dump());
    app->call("refresh_jobs", {{"query", ""}, {"today", "2026-05-10"}});
    zev::app::testing::take_machine_keys(day, *app->session);
    day.login = app->jobs->whose().value_or("");
    if (day.login.empty()) throw std::runtime_error("nobody signed in");
    zev::testing::write_day(day, data, folder);
    phones = zev::peers::phones::read(day.journal_directory(data), day.job);
    dir = *zev::scan_dir::ScanDir::of(app->jobs->scans->where().scans, day.login, day.job);
}

bool finished(const zev::scan::Scanned& s) {
    if (!std::get_if<zev::scan::Scanned::Finished>(&s.value))
        throw std::runtime_error("the scan did not finish: " + write_json(s).dump());
    return true;
}

// The scan: the first over the new folder, then again over it unchanged.
void first_scan(Day& d, Timer& timer) {
    {
        zev::scan::JobRecordsOnDisk records;
        const auto bound = zev::scan::bind_folder(*d.app->jobs->scans, d.day.login, d.day.job, {d.folder}, std::nullopt,
                                                  now_for(d.day), records);
        if (const auto* refused = bound.refusal())
            throw std::runtime_error("bind refused: " + zev::json::write_compact(write_json(*refused)));
    }
    finished(timer.time("scan: first, of the new folder", [&] { return scan_day(*d.app, d.day, d.phones); }));
}

void scan_again(Day& d, Timer& timer) {
    // Raw photos hidden (the commit cannot write them), and every 50th JPEG.
    json hidden = json::array();
    for (std::size_t i = 0; i < d.day.photos.size(); ++i) {
        const auto& p = d.day.photos[i];
        if (p.kind == zev::testing::DayPhoto::Kind::tiff) hidden.push_back(p.file);
        if (p.kind == zev::testing::DayPhoto::Kind::jpeg && i % 50 == 7) {
            hidden.push_back(p.file);
            if (d.one_hidden.empty()) d.one_hidden = p.file;
        }
    }
    job_call(*d.app, "hide_photos", d.day, {{"photos", hidden}});
    for (const auto& h : hidden) d.hidden_names.insert(h.get<std::string>());
    finished(timer.time("scan: again, the folder unchanged", [&] { return scan_day(*d.app, d.day, d.phones); }));
}

void readiness(Day& d, Timer& timer) { timed_job_call(timer, "commit_plan (readiness)", *d.app, "commit_plan", d.day); }

void sheet(Day& d, Timer& timer) {
    timed_job_call(timer, "photo_sheet (the grid's rows)", *d.app, "photo_sheet", d.day);
}

void first_pass(Day& d, Timer& timer) {
    must(timed_job_call(timer, "commit_job: the first write pass", *d.app, "commit_job", d.day,
                        {{"progress", "__CHANNEL__:3"}}),
         "outcome", "written", "commit");
}

void counts(Day& d, Timer& timer) {
    const auto logical = zev::scan::disk::read_logical(*d.dir);
    if (!logical) throw std::runtime_error("the logical view does not read");
    timer.time("written and committed counts",
               [&] { return zev::commit::written_and_committed(*d.dir, d.folder, logical->hidden_ids); });
}

// 200,000 ids none of which is the job's, against the day's first pass.
void calibration_ids(Day& d, Timer& timer) {
    json ids = json::array();
    for (int i = 0; i < 200'000; ++i) ids.push_back(fmt::format("p{}", i));
    const zev::clock::Pass& pass = d.phones.passes.front();
    json payload = {{"body", d.day.cameras.front().serial},
                    {"device", pass.mark.device_id.text},
                    {"atMs", pass.mark.at_ms},
                    {"photos", std::move(ids)}};
    timed_job_call(timer, "set_calibration_photos, 200,000 ids", *d.app, "set_calibration_photos", d.day,
                   std::move(payload));
}

// The upload: survey, press, the rounds until the queue is idle, the board.
const json survey_request = {{"asked", true}, {"fresh", true}, {"progress", "__CHANNEL__:4"}};

void survey(Day& d, Timer& timer) {
    json surveyed = job_call(*d.app, "survey_upload", d.day, survey_request);
    if (surveyed["outcome"] == "not-ready" && surveyed["detail"].contains("names")) {
        // The day's walk-up came after the names were downloaded: its photos go.
        std::set<std::string> names;
        for (const auto& n : surveyed["detail"]["names"]) names.insert(n.get<std::string>());
        const auto loaded = zev::commit::load(zev::commit::Commits(d.app->jobs->scans->where())
                                                  .inputs(d.day.login, d.day.sealing_key(), d.day.job, {12, 50}),
                                              d.phones, false);
        if (!loaded || !loaded->plans) throw std::runtime_error("the day's plan does not read");
        json walk_up = json::array();
        for (const auto& [frame, subjects] : zev::commit::delivered_to(loaded->plans->adjudicated))
            for (zev::SubjectId subject : subjects)
                if (names.contains(std::to_string(subject.value))) walk_up.push_back(frame);
        job_call(*d.app, "hide_photos", d.day, {{"photos", walk_up}});
        for (const auto& h : walk_up) d.hidden_names.insert(h.get<std::string>());
    }
    surveyed = must(timed_job_call(timer, "survey_upload", *d.app, "survey_upload", d.day, survey_request), "outcome",
                    "surveyed", "survey");
    d.print = surveyed["detail"]["schemes"][0]["print"].get<std::string>();
}

void upload_rounds(Day& d, Timer& timer) {
    timer.time("upload rounds: press to idle queue", [&] {
        zev::app::testing::press(*d.app, d.day, d.print);
        const auto bound = Clock::now() + std::chrono::minutes(30);
        while (!zev::app::testing::queue_idle(*d.app, d.day.login)) {
            if (Clock::now() > bound) throw std::runtime_error("the upload did not end");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    });
}

void board(Day& d, Timer& timer) {
    timer.time("uploads (the board)", [&] { return Reply{d.app->answer_text("uploads", "{}")}; });
}

// Every 10th delivered photo taken out of the plan; the next commit puts
// their codes back out.
void taken_out(Day& d, Timer& timer) {
    json out = json::array();
    int k = 0;
    for (const auto& p : d.day.photos)
        if (p.kind == zev::testing::DayPhoto::Kind::jpeg && p.expected.is == zev::testing::Filing::Is::subjects &&
            !d.hidden_names.contains(p.file) && k++ % 10 == 3)
            out.push_back(p.file);
    must(job_call(*d.app, "move_photos", d.day, {{"photos", out}, {"to", nullptr}}), "outcome", "moved", "take-outs");
    const json answer = must(timed_job_call(timer, "commit_job: photos taken out put back", *d.app, "commit_job", d.day,
                                            {{"progress", "__CHANNEL__:5"}}),
                             "outcome", "written", "commit after the take-outs");
    if (answer["detail"]["putBack"].get<int>() == 0)
        throw std::runtime_error("the commit put nothing back: " + answer.dump());
}

// Every written photo put back as a whole, then written again over a
// ledger that names every photo.
void restore(Day& d, Timer& timer) {
    must(timed_job_call(timer, "restore_job: every written photo put back", *d.app, "restore_job", d.day,
                        {{"progress", "__CHANNEL__:6"}}),
         "outcome", "restored", "restore");
}

void written_again(Day& d, Timer& timer) {
    must(timed_job_call(timer, "commit_job: written again after the restore", *d.app, "commit_job", d.day,
                        {{"progress", "__CHANNEL__:7"}}),
         "outcome", "written", "commit after the restore");
}

// The pass with no frames, one name hidden: every other photo put back.
void put_back_one_hidden(Day& d, Timer& timer) {
    const auto file = zev::scan::disk::read_scan_file(*d.dir);
    if (!file) throw std::runtime_error("the scan file does not read");
    const auto ledger = zev::ledger::Ledger::of(*d.dir);
    zev::commit::PassInputs in;
    in.folder = file->folder;
    in.embed = zev::roster::Embed{"CODE=", 12};
    in.hidden = {d.one_hidden};
    in.at_ms = now_for(d.day) + 60'000;
    QuietCommit quiet;
    const auto done = timer.time("write pass: every photo put back, one hidden",
                                 [&] { return zev::commit::write_pass(ledger, in, quiet); });
    if (!done || done->putBack == 0) throw std::runtime_error("the put-back did not run");
}

// A day's steps in order, each timing one command (after the untimed work
// that readies it). A step that only reads (`again`) is timed `calls` times
// a round on every day, and the round's figure for a day is the median of
// its calls: such a command takes well under a second, so a spell of a
// second or two in which this machine runs slower can fall on one call of
// one size and move that round's growth by a third.
struct Step {
    void (*run)(Day&, Timer&);
    bool again = false;
};
constexpr Step steps[] = {
    {first_scan},   {scan_again},      {readiness, true}, {sheet, true},         {first_pass},
    {counts, true}, {calibration_ids}, {survey},          {upload_rounds},       {board, true},
    {taken_out},    {restore},         {written_again},   {put_back_one_hidden},
};
constexpr int calls = 3;

// Each day of a round runs in a process of its own, this program run again
// with ZEV_BENCH_SCALE_DAY naming its photos: the application keeps one
// signed-in session in the keyring of its process, so two days in one
// process would sign each other out. The day reads the round's orders from
// descriptor 3 and answers on descriptor 4, a line each:
//   ready: "ready <seconds> <folder>"     the day generated and written
//   "step <k>" -> "timed <seconds> <until 0|1> <command>"
//   any failure -> "error <what>"
// It ends, its files removed, when its orders end.
constexpr int orders_fd = 3;
constexpr int answers_fd = 4;

void answer(std::FILE* out, const std::string& line) {
    std::fprintf(out, "%s\n", line.c_str());
    std::fflush(out);
}

std::optional<std::string> line_from(std::FILE* in) {
    char* text = nullptr;
    std::size_t room = 0;
    const ssize_t got = ::getline(&text, &room, in);
    std::optional<std::string> out;
    if (got > 0) out = std::string(text, static_cast<std::size_t>(got) - (text[got - 1] == '\n' ? 1 : 0));
    std::free(text);  // NOLINT(cppcoreguidelines-no-malloc): getline's own buffer
    return out;
}

void serve_day(int photos) {
    std::FILE* in = ::fdopen(orders_fd, "r");
    std::FILE* out = ::fdopen(answers_fd, "w");
    if (!in || !out) return;
    try {
        const auto generating = Clock::now();
        Day d(photos);
        answer(out, fmt::format("ready {:.6f} {}", std::chrono::duration<double>(Clock::now() - generating).count(),
                                d.root.string()));
        while (const auto order = line_from(in)) {
            const std::size_t k = std::stoul(order->substr(order->find(' ') + 1));
            if (k >= std::size(steps)) throw std::runtime_error("no step " + std::to_string(k));
            Timer timer;
            steps[k].run(d, timer);
            answer(out, fmt::format("timed {:.6f} {} {}", timer.seconds, timer.until ? 1 : 0, timer.command));
        }
    } catch (const std::exception& e) {
        std::string what = e.what();
        std::ranges::replace(what, '\n', ' ');
        answer(out, "error " + what);
    }
    std::fclose(in);
    std::fclose(out);
}

// A day of the round, in its process, as the round sees it.
class DayProcess {
public:
    explicit DayProcess(int photos) : photos_(photos) {
        int orders[2], answers[2];
        if (::pipe2(orders, O_CLOEXEC) != 0 || ::pipe2(answers, O_CLOEXEC) != 0)
            throw std::runtime_error("no pipe for a day's process");
        const std::string self = fsys::read_symlink("/proc/self/exe").string();
        const std::string filter = "--benchmark_filter=^ScaleOfEveryJobCommand/";
        std::vector<std::string> env_text;
        for (char** e = environ; *e; ++e)
            if (std::string_view(*e).substr(0, 20) != "ZEV_BENCH_SCALE_DAY=") env_text.emplace_back(*e);
        env_text.push_back(fmt::format("ZEV_BENCH_SCALE_DAY={}", photos));
        std::vector<char*> envp;
        for (auto& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<char*> argv{const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, orders[0], orders_fd);
        posix_spawn_file_actions_adddup2(&actions, answers[1], answers_fd);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int spawned = ::posix_spawn(&pid_, self.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(orders[0]);
        ::close(answers[1]);
        if (spawned != 0) {
            ::close(orders[1]);
            ::close(answers[0]);
            pid_ = -1;
            throw std::runtime_error("the day's process did not start");
        }
        orders_ = ::fdopen(orders[1], "w");
        answers_ = ::fdopen(answers[0], "r");
    }
    DayProcess(const DayProcess&) = delete;
    DayProcess& operator=(const DayProcess&) = delete;
    // Ends the day's orders and waits for it to remove its files.
    ~DayProcess() {
        if (orders_) std::fclose(orders_);
        if (answers_) std::fclose(answers_);
        if (pid_ > 0) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }

    // The day's next answer; throws when it failed or ended.
    std::string next() {
        const auto line = line_from(answers_);
        if (!line) {
            int status = 0;
            if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_) pid_ = -1;
            throw std::runtime_error(fmt::format("the day of {} photos ended without an answer ({} {})", photos_,
                                                 WIFSIGNALED(status) ? "signal" : "status",
                                                 WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status)));
        }
        if (line->starts_with("error ")) throw std::runtime_error(line->substr(6));
        return *line;
    }
    void order(std::size_t step) {
        std::fprintf(orders_, "step %zu\n", step);
        std::fflush(orders_);
    }
    int photos() const { return photos_; }

private:
    int photos_;
    pid_t pid_ = -1;
    std::FILE* orders_ = nullptr;
    std::FILE* answers_ = nullptr;
};

// A round: a fresh day of each size, then each step on every day back to
// back, in `order`; a step that is timed more than once goes over every day
// for each call, so the sizes' calls stay side by side.
void one_round(const std::vector<int>& order, Table& table) {
    std::vector<std::unique_ptr<DayProcess>> days;
    for (int photos : order) days.push_back(std::make_unique<DayProcess>(photos));
    for (const auto& d : days) {
        std::istringstream ready(d->next());
        std::string word, root;
        double took = 0;
        ready >> word >> took >> root;
        std::fprintf(stderr, "  %-44s %6d photos %9.3f s, in %s\n", "(the day generated and written)", d->photos(),
                     took, root.c_str());
    }
    for (std::size_t k = 0; k < std::size(steps); ++k) {
        bool until = false;
        std::string command;
        std::vector<std::vector<double>> took(days.size());
        for (int call = 0; call < (steps[k].again ? calls : 1); ++call) {
            for (std::size_t i = 0; i < days.size(); ++i) {
                days[i]->order(k);
                std::istringstream timed(days[i]->next());
                std::string word;
                double seconds = 0;
                int reached = 0;
                timed >> word >> seconds >> reached;
                std::getline(timed >> std::ws, command);
                took[i].push_back(seconds);
                until = until || reached != 0;
            }
        }
        for (std::size_t i = 0; i < days.size(); ++i) table.add(command, days[i]->photos(), took[i]);
        if (until) return;
    }
}

std::string spread_text(const zev::app::bench_rounds::Spread& s, const char* unit) {
    return fmt::format("{:.3f}{} [{:.3f}-{:.3f}]", s.median, unit, s.least, s.most);
}

void print_table(const Table& table, const std::vector<int>& sizes, int rounds, const std::string& where) {
    using zev::app::bench_rounds::spread_of;
    constexpr int column = 26;
    std::string head = fmt::format("{:<46}", "command (seconds)");
    for (int n : sizes) head += fmt::format("{:>{}}", n, column);
    const bool grows = sizes.size() >= 2;
    const int from = grows ? sizes[sizes.size() - 2] : 0;
    const int to = sizes.back();
    const double ideal = grows ? static_cast<double>(to) / from : 0;
    if (grows) head += fmt::format("   {} to {} (ideal {:.1f}x)", from, to, ideal);
    std::printf(
        "\nThe scale of every per-job command, %zu cores, load %s, files in %s; the median of %d rounds "
        "[least-greatest]\n%s\n",
        cores_here(), zev::app::bench_rounds::load_now().c_str(), where.c_str(), rounds, head.c_str());
    for (const std::string& command : table.order) {
        const auto& by_size = table.seconds.at(command);
        std::string line = fmt::format("{:<46}", command);
        for (int n : sizes) {
            const auto it = by_size.find(n);
            line += fmt::format("{:>{}}", it == by_size.end() ? "-" : spread_text(spread_of(it->second), ""), column);
        }
        if (grows && by_size.contains(from) && by_size.contains(to)) {
            const auto growth = zev::app::bench_rounds::growths(by_size.at(from), by_size.at(to));
            if (!growth.empty()) line += "   " + spread_text(spread_of(growth), "x");
        }
        std::printf("%s\n", line.c_str());
    }
    std::fflush(stdout);
}

void ScaleOfEveryJobCommand(benchmark::State& state) {
    if (const char* day = std::getenv("ZEV_BENCH_SCALE_DAY")) {
        // A day's own process, with a keyring of its own.
        static zev::keychain::testing::PrivateKeyring keyring;
        for (auto _ : state) serve_day(std::atoi(day));
        return;
    }
    const std::vector<int> sizes = scale_sizes();
    const int rounds = zev::app::bench_rounds::rounds_from_env(5);
    const std::vector<int> runs = zev::app::bench_rounds::alternating(sizes, rounds);
    Table table;
    for (auto _ : state) {
        try {
            for (std::size_t i = 0; i < runs.size(); i += sizes.size()) {
                std::fprintf(stderr, "round %zu of %d, load %s\n", i / sizes.size() + 1, rounds,
                             zev::app::bench_rounds::load_now().c_str());
                one_round({runs.begin() + static_cast<std::ptrdiff_t>(i),
                           runs.begin() + static_cast<std::ptrdiff_t>(i + sizes.size())},
                          table);
            }
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
        }
    }
    print_table(table, sizes, rounds, where_files_go());
}
BENCHMARK(ScaleOfEveryJobCommand)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
