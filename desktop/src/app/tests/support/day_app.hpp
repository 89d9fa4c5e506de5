#pragma once

// The application as start-up assembles it, without windows, over a data
// directory and a platform address; and a generated picture day taken
// through it from the folder to a pressed upload: signed in, the day written
// under this machine's keys, bound, scanned, its raw photos hidden, its codes
// committed into the files, surveyed and pressed. For tests and benchmarks
// that upload a whole day against the loopback platform (which must know the
// user "ann" with password "pw", the day's job and its codes).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/clock/phones.hpp"
#include "desktop/src/app/bodies.hpp"
#include "desktop/src/app/tests/support/back.hpp"
#include "desktop/src/ipc/runtime.hpp"
#include "desktop/src/app/uploads_service.hpp"
#include "desktop/tests/support/picture_day.hpp"
#include "provider/tests/support/fake_platform.hpp"

namespace zev::app::testing {

class QuietPage final : public ipc::Page {
public:
    void run_callback(std::uint32_t, std::string) override {}
};

// The settings of a desk client of the loopback platform at `api`.
PlatformSettings loopback_settings(const std::string& api);

struct DayApp {
    DayApp(const std::filesystem::path& data, const std::string& api);
    // The command's value; throws std::runtime_error when it answers an error.
    nlohmann::json call(std::string command, const nlohmann::json& payload);
    // The command's answer as the page receives it, for a payload given as
    // the page sends it (text); throws as `call` does.
    std::string answer_text(std::string command, std::string_view payload);

    PlatformSettings settings;
    ipc::Runtime runtime{2};
    std::shared_ptr<SessionService> session;
    std::shared_ptr<JobsService> jobs;
    std::shared_ptr<UploadService> uploads;
    std::shared_ptr<ipc::AppState> state = std::make_shared<ipc::AppState>();
    ipc::Dispatcher dispatcher{built_bodies(), [](std::function<void()> task) { task(); }, state};
    std::shared_ptr<QuietPage> page = std::make_shared<QuietPage>();
};

// Offers the day on the loopback platform as `ready_day` needs it: the user
// "ann" with password "pw", room in the studio's storage, the day's job and
// each subject's access code (password ids from 101), listed as the platform
// lists them. `more` adds to the studio before the codes are filed; `filed`
// hears each code with its password id.
void offer_day(zev::provider::testing::FakePlatform& platform, const zev::testing::PictureDay& day,
               const std::function<void(zev::provider::testing::FakeStudio&)>& more = {},
               const std::function<void(std::int64_t, const std::string&)>& filed = {});

// Lists the day's job and codes on the loopback platform for the user "ann"
// (password "pw"), signs in through `back` and refreshes the jobs list; gives
// `day` the login the session names. Throws std::runtime_error when the
// sign-in is refused or names no login.
void sign_in_for_day(Back& back, zev::provider::testing::FakePlatform& platform, JobsService& jobs,
                     zev::testing::PictureDay& day);

// Gives `day` this machine's keys from the signed-in `session`: its names
// sealed under the roster key, its journals filed under the device key.
// Throws std::runtime_error when either is missing.
void take_machine_keys(zev::testing::PictureDay& day, SessionService& session);

// Binds `photos`, where the day is written, to its job for `day.login`,
// scans it with the passes its phones' journals (under the data directory
// `data`) mark, and hides the photos that are not JPEGs so the commit can
// write; answers the phones as read. Throws std::runtime_error on any
// refusal.
clock::Phones scan_for_commit(JobsService& jobs, const zev::testing::PictureDay& day, const std::filesystem::path& data,
                              const std::filesystem::path& photos);

// Signs in and takes the day (written to `photos`, its names and journals
// under the app's data directory `data`) up to its survey; answers the
// one-album scheme's print to press with. `day` is given this machine's
// keys and login. Throws std::runtime_error on any refusal.
std::string ready_day(DayApp& app, zev::testing::PictureDay& day, const std::filesystem::path& data,
                      const std::filesystem::path& photos);

// Presses Upload with `print`; the queue starts running at once.
void press(DayApp& app, const zev::testing::PictureDay& day, const std::string& print);

// Whether the login's upload queue is empty with no run going.
bool queue_idle(DayApp& app, const std::string& login);

}  // namespace zev::app::testing
