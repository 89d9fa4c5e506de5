// Every per-job command over generated picture days of 4,000, 16,000 and
// 50,000 photos (ZEV_BENCH_SCALE_SIZES, a comma-separated list, says
// otherwise), each command timed once a day through the application as
// start-up assembles it (its command bodies, or the services they call),
// against the loopback platform; a command the page calls is timed from its
// request's text to its answer's text. A day's photos are tiny JPEGs (32 x 24,
// a 160 x 120 EXIF thumbnail each), bound and catalogued by a scan, every
// 50th JPEG hidden and the raw photos hidden, every 10th delivered photo
// taken out of the plan after the first commit; then the job restored,
// committed again and put back by a write pass with no frames. Every size
// runs the same commands over the same kind of day.
//
// ZEV_BENCH_ROUNDS rounds (5 unless told) each make and time a fresh day of
// every size, the sizes ascending in one round and descending in the next,
// so that a load that rises or falls through the run weighs on each size
// alike. The table printed at the end gives each command's median seconds
// at each size with the least and greatest, and its growth from the
// second-largest size to the largest beside the ideal (the ratio of the
// photos): the median of the rounds' growths, with the least and greatest.
// A command whose work is linear in the job grows by about that ratio, one
// that walks the job for each photo by its square. The load is printed as
// each round begins and as the table is. The files go to the temporary
// directory (TMPDIR): on a disk, the sync of each of tens of thousands of
// tiny files takes longer than the work timed, so the figures are read with
// TMPDIR on a tmpfs; the table says which it was. ZEV_BENCH_SCALE_UNTIL
// ends each day after the first command whose name holds its text, to time
// (or profile) the commands up to one alone.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <linux/magic.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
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

// Thrown when the day has timed the command ZEV_BENCH_SCALE_UNTIL names.
struct Until {};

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

    template <class Work>
    auto time(const std::string& command, int photos, Work&& work) {
        const auto start = Clock::now();
        auto answer = work();
        const double took = std::chrono::duration<double>(Clock::now() - start).count();
        if (!seconds.contains(command)) order.push_back(command);
        seconds[command][photos].push_back(took);
        std::fprintf(stderr, "  %-44s %9.3f s\n", command.c_str(), took);
        if (const char* until = std::getenv("ZEV_BENCH_SCALE_UNTIL");
            until != nullptr && *until != '\0' && command.find(until) != std::string::npos)
            throw Until{};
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
json timed_job_call(Table& table, const std::string& name, int photos, zev::app::testing::DayApp& app,
                    const std::string& command, const zev::testing::PictureDay& day, json payload = json::object()) {
    payload["job"] = day.job.value;
    const std::string request = payload.dump();
    return table.time(name, photos, [&] { return Reply{app.answer_text(command, request)}; });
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

void one_day(int photos, Table& table) {
    const fsys::path root = scale_root();
    struct Gone {
        fsys::path root;
        ~Gone() {
            std::error_code ignored;
            fsys::remove_all(root, ignored);
        }
    } gone{root};
    const fsys::path data = root / "data";
    const fsys::path folder = root / "photos";
    std::fprintf(stderr, "%d photos, in %s\n", photos, root.c_str());

    const auto generating = Clock::now();
    zev::testing::PictureDay day = zev::testing::plan_day(
        {.seed = 11, .subjects = std::max(24, photos / 8), .photos = photos, .width = 32, .height = 24});
    zev::provider::testing::FakePlatform fake;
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
    zev::app::testing::DayApp app(data, fake.base());
    // The job page's work (moves, hides, the sheet, calibration), as start-up adds it.
    app.state->manage(zev::app::JobWorkService::open(app.jobs, std::nullopt));
    if (const json in = app.call("sign_in", {{"username", "ann"}, {"password", "pw"}});
        in.dump().find("signed-in") == std::string::npos)
        throw std::runtime_error("sign-in: " + in.dump());
    app.call("refresh_jobs", {{"query", ""}, {"today", "2026-05-10"}});
    zev::app::testing::take_machine_keys(day, *app.session);
    day.login = app.jobs->whose().value_or("");
    if (day.login.empty()) throw std::runtime_error("nobody signed in");
    zev::testing::write_day(day, data, folder);
    const zev::clock::Phones phones = zev::peers::phones::read(day.journal_directory(data), day.job);
    const auto dir = *zev::scan_dir::ScanDir::of(app.jobs->scans->where().scans, day.login, day.job);
    std::fprintf(stderr, "  %-44s %9.3f s\n", "(the day generated and written)",
                 std::chrono::duration<double>(Clock::now() - generating).count());

    // The scan: the first over the new folder, then again over it unchanged.
    {
        zev::scan::JobRecordsOnDisk records;
        const auto bound =
            zev::scan::bind_folder(*app.jobs->scans, day.login, day.job, {folder}, std::nullopt, now_for(day), records);
        if (const auto* refused = bound.refusal())
            throw std::runtime_error("bind refused: " + zev::json::write_compact(write_json(*refused)));
    }
    const auto finished = [](const zev::scan::Scanned& s) {
        if (!std::get_if<zev::scan::Scanned::Finished>(&s.value))
            throw std::runtime_error("the scan did not finish: " + write_json(s).dump());
        return true;
    };
    finished(table.time("scan: first, of the new folder", photos, [&] { return scan_day(app, day, phones); }));

    // Raw photos hidden (the commit cannot write them), and every 50th JPEG.
    json hidden = json::array();
    std::string one_hidden;
    for (std::size_t i = 0; i < day.photos.size(); ++i) {
        const auto& p = day.photos[i];
        if (p.kind == zev::testing::DayPhoto::Kind::tiff) hidden.push_back(p.file);
        if (p.kind == zev::testing::DayPhoto::Kind::jpeg && i % 50 == 7) {
            hidden.push_back(p.file);
            if (one_hidden.empty()) one_hidden = p.file;
        }
    }
    job_call(app, "hide_photos", day, {{"photos", hidden}});
    std::set<std::string> hidden_names;  // a move refuses a hidden photo: it is not in the index
    for (const auto& h : hidden) hidden_names.insert(h.get<std::string>());
    finished(table.time("scan: again, the folder unchanged", photos, [&] { return scan_day(app, day, phones); }));

    timed_job_call(table, "commit_plan (readiness)", photos, app, "commit_plan", day);
    timed_job_call(table, "photo_sheet (the grid's rows)", photos, app, "photo_sheet", day);
    must(timed_job_call(table, "commit_job: the first write pass", photos, app, "commit_job", day,
                        {{"progress", "__CHANNEL__:3"}}),
         "outcome", "written", "commit");

    const auto logical = zev::scan::disk::read_logical(dir);
    if (!logical) throw std::runtime_error("the logical view does not read");
    table.time("written and committed counts", photos,
               [&] { return zev::commit::written_and_committed(dir, folder, logical->hidden_ids); });

    // 200,000 ids none of which is the job's, against the day's first pass.
    {
        json ids = json::array();
        for (int i = 0; i < 200'000; ++i) ids.push_back("p" + std::to_string(i));
        const zev::clock::Pass& pass = phones.passes.front();
        json payload = {{"body", day.cameras.front().serial},
                        {"device", pass.mark.device_id.text},
                        {"atMs", pass.mark.at_ms},
                        {"photos", std::move(ids)}};
        timed_job_call(table, "set_calibration_photos, 200,000 ids", photos, app, "set_calibration_photos", day,
                       std::move(payload));
    }

    // The upload: survey, press, the rounds until the queue is idle, the board.
    const json survey = {{"asked", true}, {"fresh", true}, {"progress", "__CHANNEL__:4"}};
    json surveyed = job_call(app, "survey_upload", day, survey);
    if (surveyed["outcome"] == "not-ready" && surveyed["detail"].contains("names")) {
        // The day's walk-up came after the names were downloaded: its photos go.
        std::set<std::string> names;
        for (const auto& n : surveyed["detail"]["names"]) names.insert(n.get<std::string>());
        const auto loaded = zev::commit::load(
            zev::commit::Commits(app.jobs->scans->where()).inputs(day.login, day.sealing_key(), day.job, {12, 50}),
            phones, false);
        if (!loaded || !loaded->plans) throw std::runtime_error("the day's plan does not read");
        json walk_up = json::array();
        for (const auto& [frame, subjects] : zev::commit::delivered_to(loaded->plans->adjudicated))
            for (zev::SubjectId subject : subjects)
                if (names.contains(std::to_string(subject.value))) walk_up.push_back(frame);
        job_call(app, "hide_photos", day, {{"photos", walk_up}});
        for (const auto& h : walk_up) hidden_names.insert(h.get<std::string>());
    }
    surveyed = must(timed_job_call(table, "survey_upload", photos, app, "survey_upload", day, survey), "outcome",
                    "surveyed", "survey");
    const std::string print = surveyed["detail"]["schemes"][0]["print"].get<std::string>();
    table.time("upload rounds: press to idle queue", photos, [&] {
        zev::app::testing::press(app, day, print);
        const auto bound = Clock::now() + std::chrono::minutes(30);
        while (!zev::app::testing::queue_idle(app, day.login)) {
            if (Clock::now() > bound) throw std::runtime_error("the upload did not end");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    });
    table.time("uploads (the board)", photos, [&] { return Reply{app.answer_text("uploads", "{}")}; });

    // Every 10th delivered photo taken out of the plan; the next commit puts
    // their codes back out.
    {
        json out = json::array();
        int k = 0;
        for (const auto& p : day.photos)
            if (p.kind == zev::testing::DayPhoto::Kind::jpeg && p.expected.is == zev::testing::Filing::Is::subjects &&
                !hidden_names.contains(p.file) && k++ % 10 == 3)
                out.push_back(p.file);
        must(job_call(app, "move_photos", day, {{"photos", out}, {"to", nullptr}}), "outcome", "moved", "take-outs");
    }
    const json taken_out = must(timed_job_call(table, "commit_job: photos taken out put back", photos, app,
                                               "commit_job", day, {{"progress", "__CHANNEL__:5"}}),
                                "outcome", "written", "commit after the take-outs");
    if (taken_out["detail"]["putBack"].get<int>() == 0)
        throw std::runtime_error("the commit put nothing back: " + taken_out.dump());

    // Every written photo put back as a whole, then written again over a
    // ledger that names every photo.
    must(timed_job_call(table, "restore_job: every written photo put back", photos, app, "restore_job", day,
                        {{"progress", "__CHANNEL__:6"}}),
         "outcome", "restored", "restore");
    must(timed_job_call(table, "commit_job: written again after the restore", photos, app, "commit_job", day,
                        {{"progress", "__CHANNEL__:7"}}),
         "outcome", "written", "commit after the restore");

    // The pass with no frames, one name hidden: every other photo put back.
    {
        const auto file = zev::scan::disk::read_scan_file(dir);
        if (!file) throw std::runtime_error("the scan file does not read");
        const auto ledger = zev::ledger::Ledger::of(dir);
        zev::commit::PassInputs in;
        in.folder = file->folder;
        in.embed = zev::roster::Embed{"CODE=", 12};
        in.hidden = {one_hidden};
        in.at_ms = now_for(day) + 60'000;
        QuietCommit quiet;
        const auto done = table.time("write pass: every photo put back, one hidden", photos,
                                     [&] { return zev::commit::write_pass(ledger, in, quiet); });
        if (!done || done->putBack == 0) throw std::runtime_error("the put-back did not run");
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
    // One keyring for the process: the session bus is taken once.
    static zev::keychain::testing::PrivateKeyring keyring;
    const std::vector<int> sizes = scale_sizes();
    const int rounds = zev::app::bench_rounds::rounds_from_env(5);
    const std::vector<int> runs = zev::app::bench_rounds::alternating(sizes, rounds);
    Table table;
    for (auto _ : state) {
        try {
            for (std::size_t i = 0; i < runs.size(); ++i) {
                if (i % sizes.size() == 0)
                    std::fprintf(stderr, "round %zu of %d, load %s\n", i / sizes.size() + 1, rounds,
                                 zev::app::bench_rounds::load_now().c_str());
                try {
                    one_day(runs[i], table);
                } catch (const Until&) {
                }
            }
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
        }
    }
    print_table(table, sizes, rounds, where_files_go());
}
BENCHMARK(ScaleOfEveryJobCommand)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
