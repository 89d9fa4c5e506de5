/*
 * Drives the subjects page end to end: rosters are sealed and journals written into a temporary
 * data directory, a question goes through one_job to Subjects, and the view that comes back is
 * compared by field or as exact JSON. The reader handed to Subjects counts its calls, which lets
 * the tests tell a fresh reading from an answer out of the reading already held. Timelines and key
 * lookups are asked of that held reading, so an ask for the same job has to come first. Further
 * tests cover hand-built Opened values, the parser for Asked, and key lookup through an in-memory
 * keychain store.
 */
#include "desktop/src/jobs/subjects.hpp"

#include "desktop/src/jobs/subject_bodies.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <latch>
#include <thread>

#include "core/event/tests/support/events.hpp"
#include "core/journal/record.hpp"
#include "core/roster/tests/support/roster_fixture.hpp"
#include "desktop/src/jobs/tests/support/keys.hpp"
#include "directory/device/device.hpp"
#include "net/tests/support/manual_clock.hpp"
#include "session/keychain/tests/support/memory_store.hpp"
#include "store/cache/roster_cache.hpp"
#include "store/fs/tests/support/temp_dir.hpp"
#include "core/support/tests/support/spin.hpp"

namespace zev::jobs {
namespace ZEV_TEST_FILE {

using roster::testing::dimension;
using roster::testing::person;
using namespace zev::event::testing;
using namespace zev::jobs::testing;
using fs::testing::TempDir;

// The id also appears as the literal folder name "7" in SubjectsPage::journal_dir and inside the
// headers written by journal_of. Change all three together, or the journals land where the page
// does not look for this job.
constexpr JobId job7{7};
// Doubles as a folder name: roster_file places a login's rosters under where.rosters / who, and
// seal records the same string inside the cached roster.
const std::string login = "ann@studio";

// Creates missing parent folders and replaces any earlier content, so a test can overwrite a
// journal or roster halfway through. Binary mode keeps the byte count on disk equal to
// bytes.size(), which put_peer records as the batch end. The stream is a temporary, so the file is
// flushed and closed before the call returns.
void put(const std::filesystem::path& p, std::string_view bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// Builds a whole journal file in memory: one header, then the events in the order given. Job,
// studio and person in the header are fixed, whatever the events say; only the device and the
// version vary. Passing a version such as 99 yields a journal whose framing the reader rejects
// although its events are well formed.
std::string journal_of(const std::string& device, const std::vector<event::LogEvent>& events,
                       std::uint32_t version = 5) {
    std::string out = journal::encode(journal::Header{"zev.device-journal", version, job7, StudioId{3},
                                                      DeviceId{device}, PersonId{"person-1"}})
                          .value();
    // Nothing is put between records here, so whatever separates them has to come from encode
    // itself.
    for (const event::LogEvent& e : events) out += journal::encode(e).value();
    return out;
}

// A colleague's journal in the peer store, every byte vouched for.
void put_peer(const std::filesystem::path& dir, const std::string& device, const std::string& bytes) {
    put(dir / "peers" / (device + ".jsonl"), bytes);
    // One batch spans the whole file: a journal of 300 bytes gets index 0 and end 300. The end is
    // taken from the same string just written, so the state file and the journal cannot disagree
    // on length.
    json::Out batch = json::Out::object();
    batch["index"] = 0;
    batch["end"] = bytes.size();
    batch["sha256"] = "00";
    json::Out state = json::Out::object();
    state["device"] = device;
    state["file"] = device + ".jsonl";
    state["generation"] = 1;
    state["batches"] = json::Out::array({batch});
    state["frozen"] = false;
    put(dir / "peers" / (device + ".state"), json::write_compact(state));
}

// Four people chosen to overlap. Group "1a" exists in both North and South, so a group is only
// unique within its institution, and "Smith" matches subjects 1 and 4. That gives three scoped
// groups (North 1a, North 2b, South 1a) and three scoped teachers (North Lee, North Roe, South
// Kay), the six destinations counted in LookupsAnswerOnlyForTheHeldJob. The order of the
// dimensions is the order the golden view reports as its arrangement.
roster::Roster school_roster() {
    roster::Roster roster;
    roster.subjects = {
        person(1, "Anne", "Smith", {{"Institution", "North"}, {"Group", "1a"}, {"Teacher", "Lee"}}),
        person(2, "Ben", "Jones", {{"Institution", "North"}, {"Group", "1a"}, {"Teacher", "Lee"}}),
        person(3, "Chlo\xc3\xa9", "Brown", {{"Institution", "North"}, {"Group", "2b"}, {"Teacher", "Roe"}}),
        person(4, "Dan", "Smith", {{"Institution", "South"}, {"Group", "1a"}, {"Teacher", "Kay"}})};
    roster.dimensions = {dimension("Institution", {"North", "South"}), dimension("Group", {"1a", "2b"}),
                         dimension("Teacher", {"Kay", "Lee", "Roe"})};
    return roster;
}

// Takes group_by before order, the reverse of the fields in Asked, because tests set the grouping
// more often than the order. The return statement swaps them back; aggregate initialisation there
// depends on the field order query, within, order, group_by.
Asked asked(std::string query = "", std::vector<ipc::GroupDto> within = {},
            std::optional<std::string> group_by = std::nullopt,
            ipc::SubjectOrderDto order = ipc::SubjectOrderDto::given_name) {
    return Asked{std::move(query), std::move(within), order, std::move(group_by)};
}

// Answers for who is signed in and which keys are available, from plain fields a test may change
// between questions. Assigning a fresh TestSubjectsNeeds{} restores the signed-in state with both
// keys present. The burst test calls it from several threads at once, which works because the
// overrides only read the fields.
struct TestSubjectsNeeds : SubjectsNeeds {
    std::optional<std::string> login_ = login;
    bool key_ = true;
    // Has to equal the 9 that SubjectsPage::seal uses for a roster to open. Setting 8 makes the
    // same file unreadable without touching it.
    std::uint8_t key_fill = 9;
    // The same key from which SubjectsPage derives journal_dir. Resetting it leaves the page
    // without a journal place, while the roster can still be opened.
    std::optional<DeviceKey> device_ = machine_key();
    std::optional<std::string> whose() override { return login_; }
    std::optional<sealed::SealingKey> sealing_key() override {
        return key_ ? std::optional<sealed::SealingKey>(key_of(key_fill)) : std::nullopt;
    }
    std::optional<DeviceKey> device_key() override { return device_; }
};

// A data directory with job 7's roster sealed under key 9, this machine's
// journal and a colleague's.
class SubjectsPage : public ::testing::Test {
public:
    // Declaration order matters from here on: where is built from tmp, journal_dir and device from
    // where, and subjects from where plus lambdas that use the members above it. Destruction runs
    // in reverse, so subjects is gone before the directory it reads from.
    TempDir tmp;
    Where where = Where::under(tmp.path());
    std::filesystem::path journal_dir = where.journal_root(machine_key()) / "7";
    // The last component of the journal root serves as this machine's device id, so the header and
    // events of the own journal carry the same id as the folder they lie in.
    std::string device = where.journal_root(machine_key()).filename().string();
    // Counts calls to the reader, refused ones included. Atomic because the burst test reaches the
    // reader from other threads.
    std::atomic<int> readings{0};
    // Optional hook run inside a reading, after it is counted and before any file is opened. Tests
    // use it to interfere with a reading in progress or to hold it up.
    std::function<void()> during_reading;
    // The provider lambda below returns a copy at the moment it is called. A test that changes
    // this field therefore does so before the first ask, or asks again with reread set.
    directory::Colleagues colleagues{directory::OwnEntry{PersonId{"person-1"}, "Ann Operator"}, std::nullopt};
    Subjects subjects{where, [this] { return colleagues; },
                      [this](const std::filesystem::path& roster, const std::optional<JournalPlace>& place,
                             std::string who, const sealed::SealingKey& key, JobId job, directory::Colleagues c) {
                          ++readings;
                          if (during_reading) during_reading();
                          return read_both(roster, place, std::move(who), key, job, std::move(c));
                      }};
    TestSubjectsNeeds needs;

    std::filesystem::path roster_file(JobId job = job7, const std::string& who = login) const {
        return store::cache::roster_cache::roster_path(where.rosters / who, job);
    }

    // Writes a roster where the page will look for it, sealed under key 9 with a fixed nonce. The
    // login and job go into both the path and the record, so the two agree. The time 1700000000000
    // comes back as pulledAtMs in the view. ASSERT_TRUE in a void helper leaves only the helper: a
    // failed write is reported, but the calling test carries on.
    void seal(roster::Roster roster, JobId job = job7, const std::string& who = login) {
        store::cache::roster_cache::CachedRoster cached{who, job, StudioId{3}, 1700000000000, std::move(roster)};
        sealed::Nonce nonce;
        nonce.fill(5);
        ASSERT_TRUE(store::cache::roster_cache::write(roster_file(job, who), cached, key_of(9), nonce, true));
    }

    // Gives this machine one entry, a needs-review flag on subject 3 at 5000, and colleague device
    // P four. P taps subject 1 at 1000, subject 2 at 2000 and a walk-up at 3000, then flags
    // subject 1 at 3500. The merged result is one tap each for subjects 1 and 2, and none for
    // subject 3, who still carries the flag. The walk-up has no row in school_roster, which the
    // timeline test relies on.
    void journals() {
        put(journal_dir / "journal.jsonl",
            journal_of(device, {ev(device, 1, flag(issued(3), event::FlagKind::needs_review, event::FlagState::raised),
                                   5000)}));
        put_peer(journal_dir, "P",
                 journal_of("P", {ev("P", 1, tap({issued(1)}), 1000, "person-2"),
                                  ev("P", 2, tap({issued(2)}), 2000, "person-2"),
                                  ev("P", 3, tap({walk_up("P", 3)}), 3000, "person-2"),
                                  ev("P", 4, flag(issued(1), event::FlagKind::eyes_closed, event::FlagState::raised),
                                     3500, "person-2")}));
    }

    // With reread false, a reading held for the same job and login answers without touching the
    // disk. Tests that alter files or colleagues after a first question pass true, or they would
    // see the earlier state.
    SubjectsView ask(const Asked& question, JobId job = job7, bool reread = false) {
        return one_job(subjects, needs, job, question, reread);
    }
};

TEST_F(SubjectsPage, GoldenViewOfARosterWithJournals) {
    seal(school_roster());
    journals();
    SubjectsView view = ask(asked("", {{"Institution", "North"}}, "Group"));
    EXPECT_EQ(json::write_pretty(write_json(view)), R"({
  "job": 7,
  "query": "",
  "within": [
    {
      "field": "Institution",
      "value": "North"
    }
  ],
  "withinLabel": "North",
  "order": "given-name",
  "arrangement": [
    "Institution",
    "Group",
    "Teacher"
  ],
  "offeredFlags": [
    "absent",
    "needs-review",
    "reshoot-requested"
  ],
  "flagsOffer": {
    "offer": "offered"
  },
  "menu": [
    {
      "path": [
        {
          "field": "Institution",
          "value": "North"
        }
      ],
      "deeper": [
        1,
        3
      ],
      "subjects": 3
    },
    {
      "path": [
        {
          "field": "Institution",
          "value": "North"
        },
        {
          "field": "Group",
          "value": "1a"
        }
      ],
      "deeper": [
        2
      ],
      "subjects": 2
    },
    {
      "path": [
        {
          "field": "Institution",
          "value": "North"
        },
        {
          "field": "Group",
          "value": "1a"
        },
        {
          "field": "Teacher",
          "value": "Lee"
        }
      ],
      "deeper": [],
      "subjects": 2
    },
    {
      "path": [
        {
          "field": "Institution",
          "value": "North"
        },
        {
          "field": "Group",
          "value": "2b"
        }
      ],
      "deeper": [
        4
      ],
      "subjects": 1
    },
    {
      "path": [
        {
          "field": "Institution",
          "value": "North"
        },
        {
          "field": "Group",
          "value": "2b"
        },
        {
          "field": "Teacher",
          "value": "Roe"
        }
      ],
      "deeper": [],
      "subjects": 1
    },
    {
      "path": [
        {
          "field": "Institution",
          "value": "South"
        }
      ],
      "deeper": [
        6
      ],
      "subjects": 1
    },
    {
      "path": [
        {
          "field": "Institution",
          "value": "South"
        },
        {
          "field": "Group",
          "value": "1a"
        }
      ],
      "deeper": [
        7
      ],
      "subjects": 1
    },
    {
      "path": [
        {
          "field": "Institution",
          "value": "South"
        },
        {
          "field": "Group",
          "value": "1a"
        },
        {
          "field": "Teacher",
          "value": "Kay"
        }
      ],
      "deeper": [],
      "subjects": 1
    }
  ],
  "roots": [
    0,
    5
  ],
  "rows": [
    {
      "key": "subject:1",
      "name": "Anne Smith",
      "sortKey": "Anne Smith",
      "detail": "North · 1a · Lee",
      "taps": 1,
      "latestTapAtMs": 1000,
      "flags": [
        "eyes-closed"
      ],
      "rank": null
    },
    {
      "key": "subject:2",
      "name": "Ben Jones",
      "sortKey": "Ben Jones",
      "detail": "North · 1a · Lee",
      "taps": 1,
      "latestTapAtMs": 2000,
      "flags": [],
      "rank": null
    },
    {
      "key": "subject:3",
      "name": "Chloé Brown",
      "sortKey": "Chloé Brown",
      "detail": "North · 2b · Roe",
      "taps": 0,
      "latestTapAtMs": null,
      "flags": [
        "needs-review"
      ],
      "rank": null
    }
  ],
  "groupBy": "Group",
  "groupScope": "Institution",
  "groups": [
    {
      "group": {
        "reading": "resolved",
        "key": "\u0000group\u0000group\u00001a\u0000within\u0000North",
        "field": "group",
        "dimension": "Group",
        "value": "1a",
        "scope": {
          "kind": "named",
          "value": "North"
        },
        "scopeField": "Institution"
      },
      "narrowed": "kept"
    },
    {
      "group": {
        "reading": "resolved",
        "key": "\u0000group\u0000group\u00002b\u0000within\u0000North",
        "field": "group",
        "dimension": "Group",
        "value": "2b",
        "scope": {
          "kind": "named",
          "value": "North"
        },
        "scopeField": "Institution"
      },
      "narrowed": "kept"
    },
    {
      "group": {
        "reading": "resolved",
        "key": "\u0000group\u0000group\u00001a\u0000within\u0000South",
        "field": "group",
        "dimension": "Group",
        "value": "1a",
        "scope": {
          "kind": "named",
          "value": "South"
        },
        "scopeField": "Institution"
      },
      "narrowed": "hidden"
    },
    {
      "group": {
        "reading": "resolved",
        "key": "\u0000group\u0000teacher\u0000Lee\u0000within\u0000North",
        "field": "teacher",
        "dimension": "Teacher",
        "value": "Lee",
        "scope": {
          "kind": "named",
          "value": "North"
        },
        "scopeField": "Institution"
      },
      "narrowed": "kept"
    },
    {
      "group": {
        "reading": "resolved",
        "key": "\u0000group\u0000teacher\u0000Roe\u0000within\u0000North",
        "field": "teacher",
        "dimension": "Teacher",
        "value": "Roe",
        "scope": {
          "kind": "named",
          "value": "North"
        },
        "scopeField": "Institution"
      },
      "narrowed": "kept"
    },
    {
      "group": {
        "reading": "resolved",
        "key": "\u0000group\u0000teacher\u0000Kay\u0000within\u0000South",
        "field": "teacher",
        "dimension": "Teacher",
        "value": "Kay",
        "scope": {
          "kind": "named",
          "value": "South"
        },
        "scopeField": "Institution"
      },
      "narrowed": "hidden"
    }
  ],
  "sections": [
    {
      "key": "value\u00001a\u0000within\u0000North",
      "value": "1a",
      "scope": {
        "kind": "named",
        "value": "North"
      },
      "rows": [
        "subject:1",
        "subject:2"
      ],
      "groups": [
        "\u0000group\u0000group\u00001a\u0000within\u0000North"
      ]
    },
    {
      "key": "value\u00002b\u0000within\u0000North",
      "value": "2b",
      "scope": {
        "kind": "named",
        "value": "North"
      },
      "rows": [
        "subject:3"
      ],
      "groups": [
        "\u0000group\u0000group\u00002b\u0000within\u0000North"
      ]
    }
  ],
  "elsewhere": [],
  "destinations": [
    {
      "key": "subject:1",
      "name": "Anne Smith",
      "sortKey": "Anne Smith",
      "detail": "North · 1a · Lee",
      "taps": 1,
      "latestTapAtMs": 1000,
      "flags": [
        "eyes-closed"
      ],
      "rank": null
    },
    {
      "key": "subject:2",
      "name": "Ben Jones",
      "sortKey": "Ben Jones",
      "detail": "North · 1a · Lee",
      "taps": 1,
      "latestTapAtMs": 2000,
      "flags": [],
      "rank": null
    },
    {
      "key": "subject:3",
      "name": "Chloé Brown",
      "sortKey": "Chloé Brown",
      "detail": "North · 2b · Roe",
      "taps": 0,
      "latestTapAtMs": null,
      "flags": [
        "needs-review"
      ],
      "rank": null
    },
    {
      "key": "subject:4",
      "name": "Dan Smith",
      "sortKey": "Dan Smith",
      "detail": "South · 1a · Kay",
      "taps": 0,
      "latestTapAtMs": null,
      "flags": [],
      "rank": null
    }
  ],
  "everyone": 4,
  "pulledAtMs": 1700000000000,
  "journals": {
    "state": "read",
    "unnamed": 1
  },
  "refusal": null
})");
}

std::vector<std::string> keys(const std::vector<SubjectRowDto>& rows) {
    std::vector<std::string> out;
    for (const SubjectRowDto& row : rows) out.push_back(row.key);
    return out;
}

// Walks a table of ways a roster can fail and checks both the refusal and how far the page got.
// With no login or no key from the keychain the reader is not called, so the count stays 0; the
// other cases are discovered by a reading and count 1.
TEST_F(SubjectsPage, RosterFaultsAndEmptyRostersRefuseWithTheirWords) {
    struct Case {
        const char* name;
        std::function<void(SubjectsPage&)> arrange;
        SubjectsRefusal refusal;
        int readings;
    };
    const Case cases[] = {
        {"no roster file", [](SubjectsPage&) {}, SubjectsRefusal::not_here, 1},
        {"sealed under another key",
         [](SubjectsPage& t) {
             t.seal(school_roster());
             t.needs.key_fill = 8;
         },
         SubjectsRefusal::could_not_be_read, 1},
        {"an all-zero key",
         [](SubjectsPage& t) {
             t.seal(school_roster());
             t.needs.key_fill = 0;
         },
         SubjectsRefusal::no_key, 1},
        {"a newer format",
         [](SubjectsPage& t) {
             t.seal(school_roster());
             // The format version lies in the file as plain text, so it can be edited without the
             // sealing key. The 11 is the length of "version":3 with its quotes, and the
             // replacement is equally long. If the writer's version changes, find returns npos and
             // replace throws std::out_of_range, so this literal has to follow it.
             std::string text = fs::testing::slurp(t.roster_file());
             text.replace(text.find("\"version\":3"), 11, "\"version\":4");
             put(t.roster_file(), text);
         },
         SubjectsRefusal::written_by_a_newer_build, 1},
        {"nobody on the roster", [](SubjectsPage& t) { t.seal(roster::Roster{}); }, SubjectsRefusal::nobody_on_this_job,
         1},
        {"nobody signed in",
         [](SubjectsPage& t) {
             t.seal(school_roster());
             t.needs.login_.reset();
         },
         SubjectsRefusal::no_login, 0},
        {"the keychain refuses the key",
         [](SubjectsPage& t) {
             t.seal(school_roster());
             t.needs.key_ = false;
         },
         SubjectsRefusal::no_key, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so files, needs and the counter go back to their starting
        // state before arrange runs. The page itself needs no reset, because none of the cases
        // leaves a reading held.
        std::filesystem::remove_all(where.rosters);
        needs = TestSubjectsNeeds{};
        readings = 0;
        c.arrange(*this);
        SubjectsView view = ask(asked(" q "));
        EXPECT_EQ(view.refusal, c.refusal);
        EXPECT_EQ(readings, c.readings);
        // Compares the whole view, so a refusal may carry nothing beyond what
        // SubjectsView::refused fills in. The spaces around " q " show that the query is echoed
        // untrimmed.
        EXPECT_EQ(view, SubjectsView::refused(job7, asked(" q "), c.refusal));
    }
}

// Fixes the JSON of a refusal: lists are empty, counts and times are 0, and journals reads
// "nothing-here". The query still comes back as typed, and offeredFlags keeps its three entries
// even though flagsOffer says marks are not offered.
TEST_F(SubjectsPage, ARefusedViewCarriesNoNames) {
    EXPECT_EQ(json::write_compact(write_json(SubjectsView::refused(job7, asked(" anne "), SubjectsRefusal::not_here))),
              R"({"job":7,"query":" anne ","within":[],"withinLabel":"","order":"given-name","arrangement":[],)"
              R"("offeredFlags":["absent","needs-review","reshoot-requested"],)"
              R"("flagsOffer":{"offer":"not-offered","detail":{"why":"marks cannot be raised or cleared here: )"
              R"(this job's names are not open on this computer"}},"menu":[],"roots":[],"rows":[],"groupBy":null,)"
              R"("groupScope":null,"groups":[],"sections":[],"elsewhere":[],"destinations":[],"everyone":0,)"
              R"("pulledAtMs":0,"journals":{"state":"nothing-here"},"refusal":"not-here"})");
}

// Three journal states in turn over one sealed roster, each asked with reread so that the reading
// held from the previous state does not answer. In all three the four rows are still listed.
TEST_F(SubjectsPage, JournalsThatAreNotThereOrWillNotReadNeverRefuseTheNames) {
    seal(school_roster());
    // No device key: no journal place at all.
    needs.device_.reset();
    // The files are written even though the device key is gone, so the zero taps below come from
    // having no journal place and not from an empty folder.
    journals();
    SubjectsView none = ask(asked(), job7, true);
    EXPECT_EQ(none.journals, JournalsRead::nothing_here());
    EXPECT_EQ(none.rows.size(), 4u);
    for (const SubjectRowDto& row : none.rows) {
        EXPECT_EQ(row.taps, 0u);
        EXPECT_TRUE(row.flags.empty());
    }

    // Only this machine's own journal: nothing here, though its own marks stand.
    needs = TestSubjectsNeeds{};
    // Removes the colleague's journal and leaves this machine's own. Chloé, at index 2, keeps her
    // needs-review flag from the own journal, while Anne's single tap was in P's journal and
    // disappears.
    std::filesystem::remove_all(journal_dir / "peers");
    SubjectsView own = ask(asked(), job7, true);
    EXPECT_EQ(own.journals, JournalsRead::nothing_here());
    EXPECT_EQ(own.rows[2].flags, std::vector<event::FlagKind>{event::FlagKind::needs_review});
    EXPECT_EQ(own.rows[0].taps, 0u);

    // A journal framed in a version this build does not read.
    put(journal_dir / "journal.jsonl", journal_of(device, {ev(device, 1, tap({issued(1)}), 10)}, 99));
    // The version 99 journal contains a tap on subject 1, yet its count stays 0: a journal that
    // cannot be read contributes nothing, and the problem shows in journals instead of in refusal.
    SubjectsView unreadable = ask(asked(), job7, true);
    EXPECT_EQ(unreadable.journals, JournalsRead::could_not_be_read());
    EXPECT_FALSE(unreadable.refusal);
    EXPECT_EQ(unreadable.rows.size(), 4u);
    for (const SubjectRowDto& row : unreadable.rows) EXPECT_EQ(row.taps, 0u);
}

// Follows the reading count to show that one reading is held at a time, tied to both job and
// login. Two different queries on job 7 cost one reading. Going to job 8 and back costs two more,
// since each replaces the other, and a forced reread makes 4.
TEST_F(SubjectsPage, TheHeldReadingServesTheSameJobAndLogin) {
    seal(school_roster());
    // Job 8 and the second login get rosters of their own so that the switches below succeed. A
    // reading that ended in a refusal would drop the held one and change what is being measured.
    seal(school_roster(), JobId{8});
    seal(school_roster(), job7, "bob@studio");

    EXPECT_EQ(ask(asked("anne")).rows.size(), 1u);
    SubjectsView second = ask(asked("smith"));
    EXPECT_EQ(second.query, "smith");
    EXPECT_EQ(keys(second.rows), (std::vector<std::string>{"subject:1", "subject:4"}));
    EXPECT_EQ(readings, 1);

    ask(asked(), JobId{8});
    ask(asked());
    EXPECT_EQ(readings, 3);
    EXPECT_FALSE(subjects.row_keys(job7).empty());
    EXPECT_TRUE(subjects.row_keys(JobId{8}).empty());

    ask(asked(), job7, /*reread=*/true);
    EXPECT_EQ(readings, 4);

    // Another login's question is not answered from this login's reading.
    needs.login_ = "bob@studio";
    ask(asked());
    EXPECT_EQ(readings, 5);
    // The second login's reading took the place of the first, so the first login has nothing in
    // hand even for the same job and question.
    EXPECT_FALSE(subjects.already_in_hand(login, job7, asked()));
    EXPECT_TRUE(subjects.already_in_hand("bob@studio", job7, asked()));

    // Not signed in, or no key: refused, and the held reading stays.
    needs.login_.reset();
    // These two refusals are decided before the reader is called. That is why the held reading
    // survives and the count stays at 5, unlike a refusal that comes out of a reading.
    EXPECT_EQ(ask(asked()).refusal, SubjectsRefusal::no_login);
    needs = TestSubjectsNeeds{};
    needs.login_ = "bob@studio";
    needs.key_ = false;
    EXPECT_EQ(ask(asked()).refusal, SubjectsRefusal::no_key);
    EXPECT_TRUE(subjects.already_in_hand("bob@studio", job7, asked()));
    EXPECT_EQ(readings, 5);
}

// Job 9 has no roster file, so its refusal comes from an actual reading and clears job 7's held
// one. The count goes 1 for job 7, 2 for job 9, and 3 when job 7 has to be read again.
TEST_F(SubjectsPage, ARefusalDropsWhateverWasHeld) {
    seal(school_roster());
    ask(asked());
    EXPECT_EQ(ask(asked(), JobId{9}).refusal, SubjectsRefusal::not_here);
    EXPECT_TRUE(subjects.row_keys(job7).empty());
    ask(asked());
    EXPECT_EQ(readings, 3);
}

// Checks the generation counter against a reading in flight. The first forget moves it to 1, the
// reading starts, and the close inside the hook moves it to 2. The finished reading still answers
// its caller but is not kept, so names do not reappear in memory after they were closed.
TEST_F(SubjectsPage, AForgetOvertakingAReadingKeepsItFromBeingHeld) {
    seal(school_roster());
    subjects.forget();
    EXPECT_EQ(subjects.generation(), 1u);

    // Closing happens inside the reader, on the thread that is doing the reading. It can only
    // return if forget does not wait for the reading in progress; otherwise this call would hang.
    during_reading = [this] { close_subjects(subjects); };
    SubjectsView view = ask(asked());
    EXPECT_EQ(view.rows.size(), 4u);  // the reply still arrives
    EXPECT_EQ(subjects.generation(), 2u);
    EXPECT_FALSE(subjects.already_in_hand(login, job7, asked()));

    // Without clearing the hook the next reading would be overtaken as well and nothing would be
    // held. With it cleared, the first ask reads, the second is answered from the held reading,
    // and the count stops at 2.
    during_reading = nullptr;
    ask(asked());
    ask(asked("x"));
    EXPECT_EQ(readings, 2);
    close_subjects(subjects);
    EXPECT_TRUE(subjects.row_keys(job7).empty());
}

// Four simultaneous first questions must share one reading. The latch shows that the first call is
// inside the reader, the future keeps it there while three more arrive, and the waiting count
// confirms they are queued before the reading is let go.
TEST_F(SubjectsPage, ABurstOfFirstCallsMakesOneReading) {
    seal(school_roster());
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::latch reading_started(1);
    during_reading = [&] {
        reading_started.count_down();
        released.wait();
    };
    constexpr int burst = 4;
    std::vector<std::future<SubjectsView>> calls;
    // launch::async is required: a deferred call would not run until get(), and the wait on the
    // latch just below would block forever.
    calls.push_back(std::async(std::launch::async, [&] { return ask(asked("a")); }));
    reading_started.wait();
    // The index is captured by value because the loop moves on while the threads run. It gives the
    // later calls the queries "b", "bb" and "bbb", so a reply delivered to the wrong caller would
    // be noticed.
    for (int i = 1; i < burst; ++i)
        calls.push_back(std::async(std::launch::async, [&, i] { return ask(asked(std::string(i, 'b'))); }));
    // Every later call has passed the first look and waits for the reading.
    EXPECT_TRUE(zev::spin_until([&] { return subjects.waiting_to_read() == burst - 1; }));
    // Runs even if the queue never filled, since the check above is an EXPECT. Leaving the test
    // before this point would block in the destructors of the async futures, with the reader still
    // waiting.
    release.set_value();
    for (int i = 0; i < burst; ++i) {
        SubjectsView view = calls[i].get();
        EXPECT_FALSE(view.refusal);
        EXPECT_EQ(view.query, i == 0 ? "a" : std::string(i, 'b'));
    }
    EXPECT_EQ(readings, 1);
}

// Traces one sitting through the merged journals. Anne sits down at 1000, and the tap on Ben at
// 2000 both ends her sitting and names him as the one it moved on to. The flag at 3500 is still
// listed although her sitting is over.
TEST_F(SubjectsPage, TimelineNamesWhoDidWhat) {
    seal(school_roster());
    journals();
    directory::DirectoryClaims claims;
    claims.expires_at_ms = 1'780'000'000'000;
    claims.providers = {directory::DirectoryProvider{
        "gotphoto", {directory::DirectoryStudio{StudioId{3}, {directory::Member{PersonId{"person-2"}, "Pat", {}}}}}}};
    // Set before the first ask, because the reader receives a copy of the colleagues when the
    // reading is made.
    colleagues.claims = claims;
    ask(asked());

    zev::net::testing::ManualClock clock;  // wall_ms 1,780,000,000,000: the directory's last valid instant
    EXPECT_EQ(json::write_compact(
                  write_json(subject_timeline(subjects, clock, job7, "subject:1", ipc::SubjectOrderDto::family_name))),
              R"([{"atMs":1000,"kind":{"entry":"sat-down","shared":false,"added":false},"mine":false,)"
              R"("actor":{"id":"person-2","name":"Pat"},"undone":false},)"
              R"({"atMs":2000,"kind":{"entry":"moved-on","to":[{"key":"subject:2","name":"Jones, Ben"}]},)"
              R"("mine":false,"actor":{"id":"person-2","name":"Pat"},"undone":false},)"
              R"({"atMs":3500,"kind":{"entry":"flag","flag":"eyes-closed","raised":true},"mine":false,)"
              R"("actor":{"id":"person-2","name":"Pat"},"undone":false}])");

    // The name order is chosen per lookup, not fixed by the reading: the same held entry gives
    // "Jones, Ben" above and "Ben Jones" here. The last argument is the present time, used to
    // judge whether the directory is still valid.
    auto given = subjects.timeline(job7, "subject:1", ipc::SubjectOrderDto::given_name, 1'780'000'000'000);
    EXPECT_EQ(given[1].kind.get<ipc::SubjectEntryKindDto::Case::moved_on>().to[0].name, "Ben Jones");

    // Ben's sitting ended on a walk-up the roster has no row for.
    auto ben = subjects.timeline(job7, "subject:2", ipc::SubjectOrderDto::given_name, 0);
    ASSERT_EQ(ben.size(), 2u);
    EXPECT_TRUE(ben[1].kind.get<ipc::SubjectEntryKindDto::Case::moved_on>().to.empty());

    // An instant after the directory expired: colleagues unnamed, the operator still named.
    auto late = subjects.timeline(job7, "subject:1", ipc::SubjectOrderDto::given_name, 1'780'000'000'001);
    // One millisecond past expires_at_ms the actor is still there, with an id but no name. The
    // operator's own name comes from the OwnEntry, so expiry does not take it away.
    EXPECT_EQ(late[0].actor->name, std::nullopt);
    auto mine = subjects.timeline(job7, "subject:3", ipc::SubjectOrderDto::given_name, 1'780'000'000'001);
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_TRUE(mine[0].mine);
    EXPECT_EQ(mine[0].actor->name, "Ann Operator");

    // An unknown key and a job that is not held both give an empty timeline instead of an error.
    EXPECT_TRUE(subjects.timeline(job7, "subject:99", ipc::SubjectOrderDto::given_name, 0).empty());
    EXPECT_TRUE(subjects.timeline(JobId{8}, "subject:1", ipc::SubjectOrderDto::given_name, 0).empty());

    // Without an own-person entry nobody is named, this machine's entries included.
    colleagues.own.reset();
    ask(asked(), job7, true);
    for (const auto& entry : subjects.timeline(job7, "subject:3", ipc::SubjectOrderDto::given_name, 0))
        EXPECT_FALSE(entry.actor);
}

// Works on an Opened built by hand, with no files: the reader ignores its arguments and returns a
// copy of it. The question put through one_job is needed so that subjects holds the reading before
// timeline is asked. The owed entry must map to settled false and the later one to true.
TEST(SubjectTimelineKinds, CoverageOwedIsNotSettled) {
    Opened opened;
    opened.job = job7;
    opened.listed = roster::Listed::everyone({person(1, "Anne", "Smith")}, {});
    opened.log =
        event::merge(std::vector<event::LogEvent>{ev("P", 1, coverage(issued(1), event::CoverageState::owed), 10),
                                                  ev("P", 2, coverage(issued(1), event::CoverageState::settled), 20)});
    auto entries = opened.timeline_for(opened.listed[0]);
    ASSERT_EQ(entries.size(), 2u);
    Subjects subjects{Where::under("/nonexistent"), nullptr, [&](auto&&...) -> Reading { return opened; }};
    TestSubjectsNeeds needs;
    one_job(subjects, needs, job7, asked(), false);
    auto dtos = subjects.timeline(job7, "subject:1", ipc::SubjectOrderDto::given_name, 0);
    ASSERT_EQ(dtos.size(), 2u);
    EXPECT_FALSE(dtos[0].kind.get<ipc::SubjectEntryKindDto::Case::coverage>().settled);
    EXPECT_TRUE(dtos[1].kind.get<ipc::SubjectEntryKindDto::Case::coverage>().settled);
    EXPECT_TRUE(Opened{}.timeline_for(opened.listed[0]).empty());
}

// Lookups do not trigger a reading. They answer from the one in hand and come back empty before
// the first ask, for another job, and after the page is closed.
TEST_F(SubjectsPage, LookupsAnswerOnlyForTheHeldJob) {
    seal(school_roster());
    EXPECT_FALSE(subjects.group_names(job7));
    EXPECT_TRUE(subjects.row_keys(job7).empty());
    ask(asked());

    auto row_keys = subjects.row_keys(job7);
    EXPECT_EQ(
        row_keys,
        (std::map<SubjectRef, std::string>{
            {issued(1), "subject:1"}, {issued(2), "subject:2"}, {issued(3), "subject:3"}, {issued(4), "subject:4"}}));
    EXPECT_EQ(subjects.reference_of(job7, "subject:3"), SubjectRef(SubjectId{3}));
    EXPECT_FALSE(subjects.reference_of(job7, "subject:99"));
    // Keys are matched exactly; a single trailing space is enough to find nothing.
    EXPECT_FALSE(subjects.reference_of(job7, "subject:3 "));

    auto names = subjects.group_names(job7);
    ASSERT_TRUE(names);
    EXPECT_EQ(names->photo_fields, group_photo_fields());
    EXPECT_EQ(names->scope_field, "Institution");
    EXPECT_EQ(names->listed.size(), 4u);
    EXPECT_EQ(names->pulled_at_ms, 1700000000000);
    const matching::GroupNames borrowed = names->names();
    // Groups and teachers are counted per institution: 1a and 2b in North, 1a in South, then Lee
    // and Roe in North and Kay in South.
    EXPECT_EQ(borrowed.roster.destinations().size(), 6u);

    EXPECT_FALSE(subjects.group_names(JobId{8}));
    EXPECT_TRUE(subjects.row_keys(JobId{8}).empty());
    EXPECT_FALSE(subjects.reference_of(JobId{8}, "subject:3"));
    close_subjects(subjects);
    EXPECT_FALSE(subjects.reference_of(job7, "subject:3"));
}

// Both walk-ups carry the provisional reference P/1, and w2 also has the issued id 9. The map has
// room for one row per reference, so P/1 ends at w2, w1 does not appear at all, and w2 is reached
// through two references.
TEST(OpenedRowKeys, ALaterRowStandingForTheSameReferenceWins) {
    Opened opened;
    opened.listed = roster::Listed::everyone(
        {person(5, "A", "B")},
        {roster::testing::walk_up("w1", "C", "D", {}, std::nullopt, ProvisionalRef{DeviceId{"P"}, 1}),
         roster::testing::walk_up("w2", "E", "F", {}, 9, ProvisionalRef{DeviceId{"P"}, 1})});
    EXPECT_EQ(opened.row_keys(),
              (std::map<SubjectRef, std::string>{
                  {issued(5), "subject:5"}, {issued(9), "walk-up:w2"}, {walk_up("P", 1), "walk-up:w2"}}));
}

// The question may come as an object or as a four-element array in the order query, within, order,
// groupBy. Unknown object fields are ignored, and a missing groupBy means the same as null. The
// other fields are required, and spaces in the query are kept.
TEST(AskedReader, ReadsTheQuestionAndRefusesMalformedOnes) {
    auto read = [](std::string_view text) { return json::read_document(text, read_asked); };
    auto full = read(R"({"query":" a ","within":[{"field":"Group","value":"1a"}],"order":"family-name",)"
                     R"("groupBy":"Group","extra":1})");
    ASSERT_TRUE(full);
    EXPECT_EQ(*full, (Asked{" a ", {{"Group", "1a"}}, ipc::SubjectOrderDto::family_name, "Group"}));
    EXPECT_EQ(read(R"({"query":"","within":[],"order":"given-name"})")->group_by, std::nullopt);
    EXPECT_EQ(read(R"({"query":"","within":[],"order":"given-name","groupBy":null})")->group_by, std::nullopt);
    EXPECT_EQ(*read(R"(["x",[],"given-name","Teacher"])"),
              (Asked{"x", {}, ipc::SubjectOrderDto::given_name, "Teacher"}));

    struct Case {
        std::string_view text, refusal;
    };
    // The wording is compared exactly, so rephrasing a parser message breaks these cases even when
    // the input is still refused.
    const Case cases[] = {
        {R"({"query":"","order":"given-name"})", "missing field `within`"},
        {R"({"query":"","query":"","within":[],"order":"given-name"})", "duplicate field `query`"},
        {R"({"query":1,"within":[],"order":"given-name"})", "invalid type: integer `1`, expected a string"},
        {R"({"query":"","within":[],"order":"surname"})",
         "unknown variant `surname`, expected `given-name` or `family-name`"},
        {R"("x")", "invalid type: string \"x\", expected struct Asked"},
        {R"(["x",[]])", "invalid length 2, expected struct Asked with 4 elements"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto result = read(c.text);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), c.refusal);
    }
}

// The two keys behave differently when absent. Asking for the device key leaves the store alone
// and returns nothing, while asking for the roster key creates a 32-byte item. The order matters:
// the device key is first requested while the store is still empty.
TEST(KeychainSubjectsNeeds, TheRosterKeyAndTheFiledDeviceKey) {
    keychain::testing::MemoryStore store;
    keychain::Items items(store);
    KeychainSubjectsNeeds needs([] { return std::optional<std::string>("ann"); }, items);
    EXPECT_EQ(needs.whose(), "ann");
    EXPECT_FALSE(needs.device_key());  // nobody set this machine up; nothing is minted
    EXPECT_TRUE(needs.sealing_key());  // minted on first use
    EXPECT_EQ(store.item("roster.key")->value.size(), 32u);

    // Built by length because the seed contains NUL bytes, at which a plain string literal would
    // be cut short.
    std::string seed(32, '\0');
    seed[31] = 1;
    store.put("device.seed", seed);
    const auto signing = device::DeviceSigningKey::from_seed(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(seed.data()), 32));
    ASSERT_TRUE(signing);
    const device::DevicePublicKey expected = signing->public_key();
    const std::optional<DeviceKey> filed = needs.device_key();
    ASSERT_TRUE(filed);
    // The device key handed out is the compressed public key derived from the filed seed, not the
    // seed itself.
    EXPECT_TRUE(std::equal(expected.compressed().begin(), expected.compressed().end(), filed->begin()));

    // A stored key of 16 bytes is refused and not replaced by a newly minted one.
    store.put("roster.key", std::string(16, 'k'));
    EXPECT_FALSE(needs.sealing_key());
}

// write_text and the general JSON writer are two separate routes to the same text and have to
// agree byte for byte. The added subject brings a negative id, quotes, a backslash and a tab, so a
// new field or escape must be handled in both.
TEST_F(SubjectsPage, TheDirectTextIsWhatTheJsonWriterWrites) {
    roster::Roster roster = school_roster();
    roster.subjects.push_back(person(-5, "Quote \"Q\" \\ back", "Tab\tNul", {{"Institution", "North"}}));
    // The NUL is pushed separately because a literal would end at it. The next line adds more
    // control bytes, 0x7f and a four-byte UTF-8 sequence, covering characters that need escaping
    // as well as ones beyond the basic range.
    roster.subjects.back().family_name.push_back('\0');
    roster.subjects.back().family_name += "\x01\x1f\x7f \xf0\x9f\x93\xb7";
    seal(std::move(roster));
    journals();
    // The questions vary narrowing, grouping and query, and the second puts a quote and a
    // backslash into the query itself, so the echoed text is escaped too.
    for (const Asked& question : {asked("", {{"Institution", "North"}}, "Group"), asked(" q\"\\ ", {}, "Teacher"),
                                  asked("smith", {{"Institution", "North"}}, "Institution")}) {
        SubjectsView view = ask(question);
        EXPECT_EQ(write_text(view), json::write_compact(write_json(view)));
    }
    SubjectsView refused = SubjectsView::refused(job7, asked("x"), SubjectsRefusal::no_login);
    EXPECT_EQ(write_text(refused), json::write_compact(write_json(refused)));

    SubjectsView broken = ask(asked());
    // The byte 0xff cannot occur in valid UTF-8. The writer has to throw on it instead of sending
    // out malformed JSON.
    broken.rows[0].name = "\xff";
    EXPECT_ANY_THROW(write_text(broken));
}

}  // namespace
}  // namespace zev::jobs
