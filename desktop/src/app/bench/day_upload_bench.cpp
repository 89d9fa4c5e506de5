// A whole generated picture day uploaded through the application as start-up
// assembles it, to the loopback fake platform with no faults: the day is
// written, scanned, committed and surveyed first (not timed); the figure runs
// from the press of Upload until the queue is idle again, every photo stored
// in its album and filed under its codes. ZEV_BENCH_DAY_PHOTOS sets the
// day's size (1,000 unless told); its files go to a temporary folder in /tmp.
//
// In the same run curl sends the same photos to the same platform, as the
// bytes the application sends (each file with its codes cut out, written
// beside the day before curl's time starts), one
// upload and one filing per photo (into the album and under the first code
// the application used for it), and then every read the application made
// after the press (its code lists, filing reads and album reads, the same
// targets), over as many connections as a run starts with in flight,
// without a process per photo: one `curl --parallel` with a config of every
// upload, then one with a config of every filing (each filing names the id
// its upload answered), then one with every read. So both sides make the
// same requests. "requests_per_photo" counts every request the application
// made after the press, "curl_requests_per_photo" curl's; "ours_vs_curl" is
// curl's time per photo over ours. ZEV_BENCH_DAY_WIDTH and
// ZEV_BENCH_DAY_HEIGHT set the photos' size (6000 x 4000 unless told: a
// camera's, textured and noisy, about 6 MB each).

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <unistd.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "core/user_agent/user_agent.hpp"
#include "desktop/src/app/tests/support/day_app.hpp"
#include "desktop/src/embed/send_cut.hpp"
#include "desktop/src/upload/engine/tuning.hpp"
#include "provider/tests/support/fake_platform.hpp"
#include "session/keychain/tests/support/private_keyring.hpp"

namespace {

namespace fsys = std::filesystem;

// Runs a program to its end: nothing when it ended with status 0, else how
// it ended.
std::optional<std::string> run_script(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv.front(), nullptr, nullptr, argv.data(), environ) != 0)
        return args.front() + " could not be started";
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
    if (WIFEXITED(status)) return args.front() + " ended with status " + std::to_string(WEXITSTATUS(status));
    return args.front() + " was ended by signal " + std::to_string(WTERMSIG(status));
}

// The kind of request a target is, for the counts.
std::string kind_of(const zev::provider::testing::Received& r) {
    const std::string path = r.target.substr(0, r.target.find('?'));
    if (r.method == "POST" && path.ends_with("/photos") && path.find("/passwords/") != std::string::npos)
        return "filings";
    if (r.method == "POST" && path.ends_with("/photos")) return "uploads";
    if (r.method == "GET" && path.ends_with("/photos") && path.find("/passwords/") != std::string::npos)
        return "filing_reads";
    if (r.method == "GET" && path.ends_with("/passwords")) return "code_lists";
    if (r.method == "GET" && path.find("/galleries") != std::string::npos) return "album_reads";
    return "other";
}

// A value in a curl config: quoted, with its quotes and backslashes escaped.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// One photo curl sends: the bytes the application sends for the file of the
// day it came from (by name, else the day's photos in turn), the name and
// content type the application sent it under, its album and the first code
// it is filed under.
struct Sending {
    fsys::path file;
    std::string name;
    std::string type;
    std::int64_t album = 0;
    std::int64_t code = 0;
};

// The content type of a photo's bytes, as the platform reads it from them.
std::string content_type_of(std::span<const std::uint8_t> bytes) {
    static constexpr std::uint8_t png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() >= sizeof png && std::equal(std::begin(png), std::end(png), bytes.begin())) return "image/png";
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return "image/jpeg";
    return "";
}

// The bytes the upload sends for a photo file: the file with the codes it
// carries cut out (the upload's own prefix), written into `dir` as the
// `index`-th, under the file's own extension.
fsys::path cut_copy(const fsys::path& file, const fsys::path& dir, std::size_t index) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto sent = zev::embed::bytes_to_send(bytes, "CODE=");
    const auto* cut = std::get_if<zev::embed::PhotoBytes>(&sent);
    if (cut == nullptr) throw std::runtime_error("a photo of the day cannot be cut for sending: " + file.string());
    fsys::create_directories(dir);
    const fsys::path out = dir / (std::to_string(index) + file.extension().string());
    std::ofstream copy(out, std::ios::binary | std::ios::trunc);
    copy.write(reinterpret_cast<const char*>(cut->data()), static_cast<std::streamsize>(cut->size()));
    if (!copy) throw std::runtime_error("a cut photo could not be written: " + out.string());
    return out;
}

std::vector<Sending> sendings_of(const zev::provider::testing::FakeStudio& studio, const zev::testing::PictureDay& day,
                                 const fsys::path& photos, const fsys::path& cut) {
    std::map<std::string, std::int64_t> code_of;
    for (const auto& [code, filed] : studio.filings)
        for (const std::string& photo : filed) code_of.emplace(photo, code);
    std::vector<Sending> out;
    for (std::size_t i = 0; i < studio.photos.size(); ++i) {
        const auto& photo = studio.photos[i];
        const auto code = code_of.find(photo.id);
        if (code == code_of.end()) continue;
        fsys::path file = photos / photo.file_name;
        if (!fsys::exists(file)) file = photos / day.photos[i % day.photos.size()].file;
        const fsys::path copy = cut_copy(file, cut, out.size());
        std::ifstream in(copy, std::ios::binary);
        std::vector<std::uint8_t> head(8);
        in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
        head.resize(static_cast<std::size_t>(in.gcount()));
        const std::string type = content_type_of(head);
        if (type.empty()) throw std::runtime_error("a photo of the day is neither a JPEG nor a PNG: " + file.string());
        out.push_back({copy, photo.file_name, type, photo.album, code->second});
    }
    return out;
}

// The id an upload's answer names ("id":"..."), or none.
std::optional<std::string> id_in(const fsys::path& answer) {
    std::ifstream in(answer, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string key = "\"id\":\"";
    const auto at = text.find(key);
    if (at == std::string::npos) return std::nullopt;
    const auto end = text.find('"', at + key.size());
    if (end == std::string::npos) return std::nullopt;
    return text.substr(at + key.size(), end - at - key.size());
}

// What every request curl sends carries, as the platform asks of a client
// (the fake refuses a request without them).
std::string asked_headers() {
    return "header = \"Authorization: Bearer bench\"\nheader = \"Accept: application/json\"\nuser-agent = " +
           quoted("Zev-Desktop (bench; +" + std::string(zev::user_agent::user_agent_contact_url) + "; " +
                  std::string(zev::user_agent::user_agent_contact_email) + ")") +
           "\n";
}

// curl over every upload, then every filing, then every read in `reads`
// (targets on `origin`), `workers` transfers at once: the number of requests
// made, or which of them failed and how.
std::expected<std::size_t, std::string> send_with_curl(const std::string& base, const std::string& origin,
                                                       std::size_t workers, const std::vector<Sending>& sendings,
                                                       const std::vector<std::string>& reads, const fsys::path& dir) {
    fsys::create_directories(dir / "answers");
    const std::string headers = asked_headers();
    {
        std::ofstream config(dir / "uploads.curl", std::ios::binary);
        for (std::size_t i = 0; i < sendings.size(); ++i) {
            const Sending& s = sendings[i];
            config << "url = " << quoted(base + "/photos") << "\n"
                   << headers
                   << "form = \"type=individual\"\nform = " << quoted("gallery_id=" + std::to_string(s.album))
                   << "\nform = \"order=1\"\nform = "
                   << quoted("file=@" + s.file.string() + ";type=" + s.type + ";filename=" + s.name)
                   << "\noutput = " << quoted((dir / "answers" / std::to_string(i)).string()) << "\nfail\n";
            if (i + 1 < sendings.size()) config << "next\n";
        }
    }
    const std::string at_once = std::to_string(workers);
    if (auto failed = run_script({"curl", "-sS", "--no-progress-meter", "--parallel", "--parallel-max", at_once,
                                  "--config", (dir / "uploads.curl").string()}))
        return std::unexpected("curl's uploads failed: " + *failed);
    {
        std::ofstream config(dir / "filings.curl", std::ios::binary);
        for (std::size_t i = 0; i < sendings.size(); ++i) {
            const auto id = id_in(dir / "answers" / std::to_string(i));
            if (!id) return std::unexpected("curl's upload " + std::to_string(i) + " was answered without an id");
            config << "url = " << quoted(base + "/passwords/" + std::to_string(sendings[i].code) + "/photos") << "\n"
                   << headers << "header = \"Content-Type: application/json\"\n"
                   << "data = " << quoted("[{\"photo_id\":\"" + *id + "\"}]") << "\noutput = \"/dev/null\"\nfail\n";
            if (i + 1 < sendings.size()) config << "next\n";
        }
    }
    if (auto failed = run_script({"curl", "-sS", "--no-progress-meter", "--parallel", "--parallel-max", at_once,
                                  "--config", (dir / "filings.curl").string()}))
        return std::unexpected("curl's filings failed: " + *failed);
    if (!reads.empty()) {
        {
            std::ofstream config(dir / "reads.curl", std::ios::binary);
            for (std::size_t i = 0; i < reads.size(); ++i) {
                config << "url = " << quoted(origin + reads[i]) << "\n" << headers << "output = \"/dev/null\"\nfail\n";
                if (i + 1 < reads.size()) config << "next\n";
            }
        }
        if (auto failed = run_script({"curl", "-sS", "--no-progress-meter", "--parallel", "--parallel-max", at_once,
                                      "--config", (dir / "reads.curl").string()}))
            return std::unexpected("curl's reads failed: " + *failed);
    }
    return 2 * sendings.size() + reads.size();
}

int size_from(const char* name, int fallback, int least = 16) {
    const char* told = std::getenv(name);
    return told && *told ? std::max(least, std::atoi(told)) : fallback;
}

int day_photos() {
    const char* told = std::getenv("ZEV_BENCH_DAY_PHOTOS");
    return told ? std::max(96, std::atoi(told)) : 1000;
}

void UploadsAGeneratedDayToTheLoopbackPlatform(benchmark::State& state) {
    // One keyring for the process: the session bus is taken once.
    static zev::keychain::testing::PrivateKeyring keyring;
    const int photos = day_photos();
    double seconds = 0;
    double curl_seconds = 0;
    std::size_t stored = 0;
    std::size_t curl_photos = 0;
    std::size_t curl_requests = 0;
    std::size_t curl_reads = 0;
    std::map<std::string, std::size_t> requests;
    const auto workers = zev::upload::engine::Tuning{}.starting_in_flight();
    std::vector<double> ours_per_photo, curl_per_photo;
    for (auto _ : state) {
        state.PauseTiming();
        std::string pattern = (fsys::temp_directory_path() / "zev-day-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            state.SkipWithError("no temporary folder");
            return;
        }
        const fsys::path dir = pattern;
        {
            zev::provider::testing::FakePlatform fake;
            fake.keep_bodies(false);
            zev::testing::PictureDay day = zev::testing::plan_day({.seed = 1,
                                                                   .subjects = std::max(24, photos / 10),
                                                                   .photos = photos,
                                                                   .width = size_from("ZEV_BENCH_DAY_WIDTH", 6000),
                                                                   .height = size_from("ZEV_BENCH_DAY_HEIGHT", 4000),
                                                                   .camera_like = true});
            fake.edit([&](zev::provider::testing::FakeStudio& studio) {
                studio.users.push_back({"ann", "pw"});
                studio.accounts = {day.studio.value};
                studio.storage[day.studio.value] =
                    zev::provider::testing::FakeStorage{1ull << 40, 0, 1ull << 40, false};
                studio.jobs = {{day.job.value, "Picture day", "day-1", "created", "2026-05-04", std::nullopt, 24}};
                std::int64_t id = 100;
                for (const auto& [subject, code] : day.access_codes)
                    studio.passwords.push_back({++id, day.job.value, code, subject.value});
            });
            try {
                zev::app::testing::DayApp app(dir / "data", fake.base());
                const std::string print = zev::app::testing::ready_day(app, day, dir / "data", dir / "photos");
                state.ResumeTiming();
                const auto start = std::chrono::steady_clock::now();
                fake.forget_requests();
                zev::app::testing::press(app, day, print);
                while (!zev::app::testing::queue_idle(app, day.login))
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                const double ours_round =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                seconds += ours_round;
                state.PauseTiming();
                // The reads the application made, for curl to make too.
                std::vector<std::string> reads;
                for (const auto& r : fake.requests()) {
                    ++requests[kind_of(r)];
                    if (r.method == "GET") reads.push_back(r.target);
                }
                const zev::provider::testing::FakeStudio studio = fake.studio();
                stored += studio.photos.size();

                // curl, on the same bytes and platform.
                fake.edit([](zev::provider::testing::FakeStudio& s) { s.access_tokens.insert("bench"); });
                const auto sendings = sendings_of(studio, day, dir / "photos", dir / "cut");
                const std::size_t before = fake.studio().photos.size();
                const auto curl_start = std::chrono::steady_clock::now();
                const auto sent = send_with_curl(fake.base(), fake.origin(), workers, sendings, reads, dir / "curl");
                const double curl_round =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - curl_start).count();
                curl_seconds += curl_round;
                if (!sent) {
                    state.SkipWithError(sent.error().c_str());
                } else if (fake.studio().photos.size() - before != sendings.size()) {
                    state.SkipWithError("curl did not store every photo");
                }
                curl_photos += sendings.size();
                curl_requests += sent.value_or(0);
                curl_reads += reads.size();
                // Per photo, so rounds of different sizes compare.
                ours_per_photo.push_back(ours_round /
                                         static_cast<double>(std::max<std::size_t>(1, studio.photos.size())));
                curl_per_photo.push_back(curl_round / static_cast<double>(std::max<std::size_t>(1, sendings.size())));
            } catch (const std::exception& e) {
                state.SkipWithError(e.what());
            }
        }
        std::error_code ignored;
        fsys::remove_all(dir, ignored);
        if (state.error_occurred()) break;
        state.ResumeTiming();
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["photos"] = static_cast<double>(stored) / runs;
    state.counters["photos_per_s"] = seconds > 0 ? static_cast<double>(stored) / seconds : 0;
    std::size_t all = 0;
    for (const auto& [kind, count] : requests) {
        all += count;
        state.counters[kind] = static_cast<double>(count) / runs;
    }
    state.counters["requests_per_photo"] = stored > 0 ? static_cast<double>(all) / static_cast<double>(stored) : 0;
    state.counters["curl_requests_per_photo"] =
        curl_photos > 0 ? static_cast<double>(curl_requests) / static_cast<double>(curl_photos) : 0;
    state.counters["curl_photos"] = static_cast<double>(curl_photos) / runs;
    state.counters["curl_reads"] = static_cast<double>(curl_reads) / runs;
    state.counters["curl_workers"] = workers;
    state.counters["curl_photos_per_s"] = curl_seconds > 0 ? static_cast<double>(curl_photos) / curl_seconds : 0;
    const auto report = [&](const std::string& name, std::vector<double> times) {
        if (times.empty()) return;
        std::ranges::sort(times);
        const std::size_t n = times.size();
        state.counters[name + "_median_s"] = n % 2 == 1 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
        state.counters[name + "_least_s"] = times.front();
        state.counters[name + "_most_s"] = times.back();
    };
    report("ours_per_photo", ours_per_photo);
    report("curl_per_photo", curl_per_photo);
    state.counters["ours_vs_curl"] =
        seconds > 0 && curl_photos > 0
            ? (curl_seconds / static_cast<double>(curl_photos)) / (seconds / static_cast<double>(stored))
            : 0;
}
// ZEV_BENCH_ROUNDS rounds (1 unless told), each a fresh day sent by ours and then by curl.
const auto* registered =
    benchmark::RegisterBenchmark("UploadsAGeneratedDayToTheLoopbackPlatform", UploadsAGeneratedDayToTheLoopbackPlatform)
        ->Iterations(size_from("ZEV_BENCH_ROUNDS", 1, 1))
        ->Unit(benchmark::kSecond)
        ->UseRealTime();

}  // namespace
