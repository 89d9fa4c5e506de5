#pragma once

// A job's run for the album tests: a plan of frames whose photos sit in a
// catalogued folder, with helpers to list their bytes and to seed the record;
// `OverPlatform` adds the loopback platform and the run's reads over it.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "desktop/src/scan/disk.hpp"
#include "desktop/src/upload/engine/tests/support/run_fixture.hpp"
#include "desktop/src/upload/send/run_of.hpp"
#include "desktop/src/upload/send/sent_bytes.hpp"
#include "desktop/src/upload/send/tests/support/over_fake_platform.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"

namespace zev::upload::send::testing {

using engine::testing::RunFixture;
using ledger::Event;
using testing::photo;

inline constexpr provider::AlbumId class_a{11};
inline constexpr provider::AlbumId class_b{12};

// A run of a plan whose photos sit in a catalogued folder; each frame's file
// is a picture of its own width unless told otherwise.
class PlanRun : public ::testing::Test {
protected:
    void SetUp() override {
        rules.name_replaced = {{U'/', U'-'}, {U'\\', U'-'}};
        rules.name_limit = 120;
        std::filesystem::create_directories(f.photos());
        scan::Catalog catalog;
        catalog.roots = {f.photos()};
        catalog.first_folder = f.photos();
        ASSERT_TRUE(catalog.keep(scan_dir::ScanDir::at(f.scan_dir())));
    }
    void write(const std::string& name, int width) {
        zev::testing::write_file(f.photos() / name, zev::testing::make_jpeg({.width = width}));
    }
    void start(std::vector<provider::UploadFrame> frames) {
        run = f.run(f.plan(std::move(frames)), cutter(embed::embed_cut()));
    }
    naming::FrameNow now(const std::string& name) { return *run->now_of(name); }
    // A listed photo carrying the frame's bytes as they would be sent.
    provider::AlbumPhoto listed(int id, const std::string& name, const std::string& frame_name,
                                provider::ListedKind kind = provider::ListedKind::individual) {
        const ledger::SizeCrc sent = *now(frame_name).sent.bytes();
        return provider::AlbumPhoto{photo(id), name, sent.size, sent.crc, kind, false};
    }
    // The record holds the frame's photo `id` in `album`, filed under `codes`.
    void held(const std::string& name, int id, provider::AlbumId album, std::vector<provider::PasswordId> codes = {}) {
        const naming::FrameNow n = now(name);
        ASSERT_FALSE(run->append(
            {Event::Sending{name, album, name, n.sha256, *n.sent.bytes(), n.original, std::nullopt, 1, std::nullopt},
             Event::Answered{name, photo(id)}, Event::Filed{name, photo(id), codes}}));
    }

    RunFixture f;
    roster::Upload rules;
    std::unique_ptr<engine::JobRun> run;
};

// The run's album plan over the loopback platform.
class OverPlatform : public PlanRun {
protected:
    void SetUp() override {
        PlanRun::SetUp();
        fake.edit([](zev::provider::testing::FakeStudio& s) {
            s.access_tokens = {"tok"};
            s.jobs.push_back(
                zev::provider::testing::FakeJob{7, "Day", "day", "created", std::nullopt, std::nullopt, std::nullopt});
            s.albums.push_back(zev::provider::testing::FakeAlbum{11, 7, "Class A", false});
            s.albums.push_back(zev::provider::testing::FakeAlbum{12, 7, "Class B", false});
        });
    }
    void start(std::vector<provider::UploadFrame> frames) {
        PlanRun::start(std::move(frames));
        of = std::make_unique<RunOf>(*run,
                                     RunOf::Means{platform, requests, *tokens, spending, embed::embed_cut(), rules});
    }
    std::size_t requests_to(std::string_view prefix) {
        std::size_t n = 0;
        for (const auto& r : fake.requests()) n += r.target.starts_with(prefix);
        return n;
    }

    provider::testing::FakePlatform fake;
    net::Transport transport = *net::Transport::make(::zev::provider::testing::test_user_agent());
    provider::GotPhoto platform = provider::GotPhoto::at(fake.base());
    net::SystemClock clock;
    net::Requests requests{transport, clock, [] {}, {}, [](net::Clock::Instant) {}};
    net::testing::FakeSpending spending{net::LoginToken{"ann", "tok"}};
    std::unique_ptr<net::Tokens> tokens = net::Tokens::of(spending, "ann");
    std::unique_ptr<RunOf> of;
};

}  // namespace zev::upload::send::testing
