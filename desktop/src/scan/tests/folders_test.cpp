/*
 * Checks how a job is bound to photo folders, how it is unbound, and how its source folders are
 * listed, opened and removed. Most tests build a fixture machine with its own temporary directory,
 * call the operation and then inspect both the typed answer and the job's files, scan.json and
 * sources.json. The operations share the machine's scans, whose running claim makes them refuse,
 * and its records, which stand in for the upload's state. The refusal tests compare file bytes or
 * look for files that must not exist, because a refused bind has to leave the job as it was.
 */
#include "desktop/src/scan/folders.hpp"

#include <gtest/gtest.h>

#include "desktop/src/ledger/ledger.hpp"
#include "desktop/src/scan/catalog.hpp"
#include "desktop/src/scan/source_commands.hpp"
#include "desktop/src/scan/tests/support/folder_machine.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"
#include "desktop/tests/support/volume_image.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::scan {

using scan_dir::ScanDir;
namespace ZEV_TEST_FILE {

using zev::fs::testing::slurp;
using zev::fs::testing::spit;
using Word = BindRefusal::Word;

using folder_fixture::job;
using folder_fixture::login;
using folder_fixture::Machine;

// Gives the refusal's word. An unexpected success is recorded as a failure with the whole answer
// printed, and no_login is returned so that the empty refusal is not dereferenced; a caller that
// expects no_login still fails through the first check.
Word refusal_of(const Bound& bound) {
    EXPECT_TRUE(bound.refusal()) << write_json(bound).dump();
    return bound.refusal() ? bound.refusal()->word : Word::no_login;
}

TEST(FolderBinding, RefusalsBeforeAnythingIsWritten) {
    Machine m;
    spit(m.tmp / "a-file.jpg", "x");
    // Each link names the other, so resolving either one never ends. The path exists as a link yet
    // cannot be followed, which must give the same word as a path that is absent.
    std::filesystem::create_symlink(m.tmp / "loop-b", m.tmp / "loop-a");
    std::filesystem::create_symlink(m.tmp / "loop-a", m.tmp / "loop-b");
    // The link's own path lies in the temporary directory and looks harmless. It is refused
    // because of where it leads, so the check has to work on the resolved path.
    std::filesystem::create_directory_symlink("/", m.tmp / "to-root");
    struct Case {
        const char* name;
        std::vector<std::filesystem::path> paths;
        Word word;
    };
    const Case cases[] = {
        {"nothing given", {}, Word::not_a_folder},
        {"a file", {m.tmp / "a-file.jpg"}, Word::not_a_folder},
        {"nothing there", {m.tmp / "missing"}, Word::could_not_be_read},
        {"a symbolic link loop", {m.tmp / "loop-a"}, Word::could_not_be_read},
        {"a relative path", {"p"}, Word::not_a_photo_folder},
        {"a link to the root", {m.tmp / "to-root"}, Word::not_a_photo_folder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal_of(m.bind(c.paths)), c.word);
    }
    EXPECT_EQ(refusal_of(bind_folder(*m.scans, std::nullopt, job, {m.folder("p")}, std::nullopt, 1, m.records)),
              Word::no_login);
    EXPECT_EQ(refusal_of(bind_folder(*m.scans, login, JobId{7}, {m.folder("p")}, std::nullopt, 1, m.records)),
              Word::no_names_for_this_job);
    {
        // The claim lives as long as this variable, so it needs a name and a scope of its own:
        // bind must run while it is held.
        auto held = m.scans->take_or_holder(JobId{1}, kind::scan);
        EXPECT_EQ(refusal_of(m.bind({m.folder("p")})), Word::a_scan_is_running);
    }
    // One check covers every refusal above, since they share a machine: not even the job's
    // directory may have been created.
    EXPECT_FALSE(std::filesystem::exists(m.dir.path()));
}

// The pairs fix where the match ends. "/etc2" and "/devices" begin with the text of a system
// folder but are different names, so whole path components are compared. "/proc/1", "/sys/class"
// and "/dev/shm" are refused below their top folder, while "/usr", "/var" and "/run" are refused
// themselves but allow photo folders beneath them, such as a card mounted under "/run/media". A
// trailing slash, as in "/usr/", makes no difference.
TEST(FolderBinding, TheRootAndTheSystemsFoldersAreNoPhotoFolders) {
    struct Case {
        std::string_view folder;
        bool system;
    };
    constexpr Case cases[] = {
        {"/", true},
        {"/etc", true},
        {"/usr/", true},
        {"/var", true},
        {"/proc/1", true},
        {"/sys/class", true},
        {"/dev/shm", true},
        {"/run", true},
        {"/home", false},
        {"/etc2", false},
        {"/usr/local/photos", false},
        {"/run/media/ann/CARD", false},
        {"/var/photos", false},
        {"/devices", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(system_folder(c.folder), c.system);
    }
}

TEST(FolderBinding, BindsOnceAndAFolderAlreadyCoveredChangesNothing) {
    Machine m;
    const auto folder = m.folder("shoot\nday");  // a newline is an ordinary byte of a name
    const Bound bound = m.bind({folder});
    ASSERT_FALSE(bound.refusal()) << write_json(bound).dump();
    const auto& state = std::get<ScanStateDto>(bound.value);
    EXPECT_EQ(state.state, ScanPhaseDto::bound());
    EXPECT_EQ(state.folder, folder.string());
    const auto file = disk::read_scan_file(m.dir);
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->first_scan);
    EXPECT_EQ(file->bound_at_ms, 5000);

    const std::string scan_json = m.file("scan.json");
    const std::string sources_json = m.file("sources.json");
    std::filesystem::create_directories(folder / "inner");
    // Both the same folder and one inside it are already covered by the bound root. The later
    // time, 9000, makes a needless rewrite visible: scan.json would then hold 9000 in place of
    // 5000 and its bytes would differ.
    for (const auto& again : {folder, folder / "inner"}) {
        EXPECT_FALSE(m.bind({again}, 9000).refusal());
        EXPECT_EQ(m.file("scan.json"), scan_json);
        EXPECT_EQ(m.file("sources.json"), sources_json);
    }
}

// The byte 0xE9 opens a three-byte UTF-8 sequence, and here nothing follows it. A file system that
// takes names as bytes accepts it, but the JSON record cannot hold it, so the failure comes when
// the binding is stored. The reason must reach both the caller and the last fault.
TEST(FolderBinding, AFolderNameThatIsNotUtf8IsRefusedClearly) {
    Machine m;
    const auto odd = m.folder("caf\xe9");
    const Bound bound = m.bind({odd});
    ASSERT_EQ(refusal_of(bound), Word::could_not_be_kept);
    EXPECT_EQ(bound.refusal()->why, "path contains invalid UTF-8 characters");
    EXPECT_EQ(m.scans->last_fault(), "path contains invalid UTF-8 characters");
}

TEST(FolderBinding, AFailedSecondFolderPutsBothFilesBackByteForByte) {
    Machine m;
    ASSERT_FALSE(m.bind({m.folder("first")}).refusal());
    // Taken after the first bind succeeded, so the rollback has real contents to put back and not
    // merely files to delete.
    const std::string scan_json = m.file("scan.json");
    const std::string sources_json = m.file("sources.json");

    // The second folder binds and writes; the third cannot be kept.
    const Bound bound = m.bind({m.folder("second"), m.folder("caf\xe9")}, 9000);
    EXPECT_EQ(refusal_of(bound), Word::could_not_be_kept);
    EXPECT_EQ(m.file("scan.json"), scan_json);
    EXPECT_EQ(m.file("sources.json"), sources_json);

    // A fresh job: files that did not exist are gone again.
    Machine fresh;
    EXPECT_EQ(refusal_of(fresh.bind({fresh.folder("first"), fresh.tmp / "missing"})), Word::could_not_be_read);
    EXPECT_FALSE(std::filesystem::exists(fresh.dir.file("scan.json")));
    EXPECT_FALSE(std::filesystem::exists(fresh.dir.file("sources.json")));
}

TEST(FolderBinding, AFileThatCannotBeSnapshottedRefusesBeforeAnyWrite) {
    Machine m;
    std::filesystem::create_directories(m.dir.file("scan.json"));  // unreadable as a file
    const Bound bound = m.bind({m.folder("first"), m.folder("second")});
    EXPECT_EQ(refusal_of(bound), Word::could_not_be_kept);
    // sources.json must not appear either: the state to return to has to be captured before the
    // first folder is written, or a later failure could not be undone.
    EXPECT_FALSE(std::filesystem::exists(m.dir.file("sources.json")));
}

// Whether another job still counts is decided by its roster. While 9.roster exists, job 9 keeps
// the folder and the refusal names it; once the roster is gone, the same bind succeeds and job 9's
// directory is moved out of the way. The time given to bind, 7777, becomes the end of the new
// name, "9.set-aside-7777".
TEST(FolderBinding, ClosedJobsAreSetAsideAndLiveOnesRefuse) {
    Machine m;
    const auto folder = m.folder("photos");
    const ScanDir other = *ScanDir::of(m.scans->where().scans, login, JobId{9});
    ScanFile file;
    file.folder = folder;
    file.state = Persisted{Persisted::Scanned{1}};
    ASSERT_TRUE(disk::write_scan_file(other, file));

    m.roster(JobId{9});
    const Bound live = m.bind({folder});
    ASSERT_EQ(refusal_of(live), Word::bound_to_another_job);
    EXPECT_EQ(write_json(live).dump(),
              R"({"outcome":"refused","detail":{"refusal":"bound-to-another-job","detail":{"job":9}}})");

    std::filesystem::remove(m.scans->where().rosters / login / "9.roster");
    EXPECT_FALSE(m.bind({folder}, 7777).refusal());
    EXPECT_FALSE(std::filesystem::exists(other.path()));
    EXPECT_TRUE(std::filesystem::exists(other.path().parent_path() / "9.set-aside-7777" / "scan.json"))
        << "set aside, never erased";
}

// Another live job bound elsewhere wrote codes into a photo of the folder:
// the folder is that job's while the photo carries the write, even edited
// since, and free once the codes were put back. Either way the other job's
// ledger keeps the file versions it verified.
TEST(FolderBinding, AnotherJobClaimsTheFolderWhileAPhotoCarriesItsWrite) {
    struct Case {
        const char* name;
        bool put_back;
        bool claimed;
    };
    const Case cases[] = {{"codes written, the photo edited since", false, true}, {"codes put back", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        const auto folder = m.folder("photos");
        const ScanDir other = *ScanDir::of(m.scans->where().scans, login, JobId{9});
        ScanFile file;
        // Job 9 is bound to a different folder, so a claim on "photos" can come from its ledger
        // alone and not from its scan file.
        file.folder = m.folder("elsewhere");
        file.state = Persisted{Persisted::Scanned{1}};
        ASSERT_TRUE(disk::write_scan_file(other, file));
        m.roster(JobId{9});

        const std::filesystem::path photo = folder / "a.jpg";
        zev::testing::write_file(photo, zev::testing::encode_jpeg(64, 48));
        const auto writes = ledger::Ledger::of(other);
        ASSERT_TRUE(writes.commit_in(*writes.snapshot(), ledger::EmbedWriter{}, photo, "CODE=", "CODE=ab12",
                                     std::vector<std::int64_t>{1}, 10));
        if (c.put_back) {
            ASSERT_TRUE(writes.restore_frame(photo, 20));
        } else {
            std::string bytes = slurp(photo);
            // A JPEG comment segment: the marker FF FE, then the length 00 06, which counts its
            // own two bytes and the four of "edit". Inserted at offset 2, just after the two-byte
            // start marker, it changes the file's size and digest but leaves the written codes in
            // place. The list form keeps the zero byte, which would end a string literal.
            const std::string comment = {'\xFF', '\xFE', '\x00', '\x06', 'e', 'd', 'i', 't'};
            bytes.insert(2, comment);
            spit(photo, bytes);
        }
        // Removed so that its presence after the bind shows what the bind itself stored. The
        // put-back photo matches a version the ledger knows and brings the file back; the edited
        // one matches none, so the file stays absent.
        std::filesystem::remove(other.file(ledger::versions_file));
        // A digest is kept beside the photo's stamp only once it has settled.
        ASSERT_TRUE(zev::testing::wait_until_settled(folder));

        const Bound bound = m.bind({folder});
        if (c.claimed) {
            ASSERT_EQ(refusal_of(bound), Word::bound_to_another_job);
            EXPECT_EQ(bound.refusal()->job, JobId{9});
        } else {
            EXPECT_FALSE(bound.refusal()) << write_json(bound).dump();
        }
        EXPECT_EQ(std::filesystem::exists(other.file(ledger::versions_file)), c.put_back)
            << "a put-back photo's digest was verified and is kept";
    }
}

// With scan.json unreadable, the catalog is what still knows the first folder. The second bind
// must extend it, giving the roots first and then second, and write a readable scan.json that
// names the second folder.
TEST(FolderBinding, AnUnreadableScanFileBesideACatalogAddsTheFolderToIt) {
    Machine m;
    const auto first = m.folder("first");
    ASSERT_FALSE(m.bind({first}).refusal());
    spit(m.dir.file("scan.json"), "{broken");
    const auto second = m.folder("second");
    ASSERT_FALSE(m.bind({second}).refusal());
    const auto catalog = Catalog::read(m.dir);
    // Two checks, because a failed read and an absent catalog are separate results.
    ASSERT_TRUE(catalog && *catalog);
    EXPECT_EQ((*catalog)->roots, (std::vector<std::filesystem::path>{first, second}));
    EXPECT_EQ(disk::read_scan_file(m.dir)->folder, second);
}

// Unbinding when nothing is bound already counts as unbound. With work left, the first call
// reports the counts and deletes nothing; the caller agrees by passing the same counts back, here
// 3 to fix and 0 failed, and then the job's directory goes.
TEST(FolderUnbinding, TheUploadsLeftWorkIsAskedOnceThenTheDirectoryGoes) {
    Machine m;
    EXPECT_EQ(unbind_folder(*m.scans, login, job, std::nullopt, m.records, 4000).outcome, Unbound::Outcome::unbound);
    ASSERT_FALSE(m.bind({m.folder("photos")}).refusal());
    m.records.upload.left = UploadLeft{3, 0};

    const Unbound first = unbind_folder(*m.scans, login, job, std::nullopt, m.records, 4000);
    EXPECT_EQ(write_json(first).dump(), R"({"outcome":"the-upload-left-work","left":{"toFix":3,"failed":0}})");
    EXPECT_TRUE(std::filesystem::exists(m.dir.path()));
    EXPECT_EQ(unbind_folder(*m.scans, login, job, UploadLeft{3, 0}, m.records, 4000).outcome,
              Unbound::Outcome::unbound);
    EXPECT_FALSE(std::filesystem::exists(m.dir.path()));

    ASSERT_FALSE(m.bind({m.folder("photos")}).refusal());
    // An upload record that cannot be read stops the unbinding, as there are no counts to ask
    // about; the reason is also kept as the last fault.
    m.records.upload.kept = Kept{Kept::Why::unreadable, {}};
    EXPECT_EQ(unbind_folder(*m.scans, login, job, std::nullopt, m.records, 4000).outcome,
              Unbound::Outcome::the_upload_record_will_not_read);
    EXPECT_EQ(m.scans->last_fault(), std::string(upload_record_fault));
    // Held to the end of the test. The upload record is still unreadable, yet the answer is the
    // running scan, so that check comes first.
    auto held = m.scans->take_or_holder(JobId{1}, kind::scan);
    EXPECT_EQ(unbind_folder(*m.scans, login, job, std::nullopt, m.records, 4000).outcome,
              Unbound::Outcome::a_scan_is_running);
}

// Plays back prepared answers in order, after running while_up as if the picker were still open.
// It must hold an answer for each pick, because taking the front of an empty vector is undefined.
struct Scripted final : FolderPicker {
    std::vector<Picked> answers;
    std::function<void()> while_up;
    Picked pick() override {
        if (while_up) while_up();
        Picked next = answers.front();
        answers.erase(answers.begin());
        return next;
    }
};

TEST(FolderChoosing, DismissedFailedOrBoundAndOnePickerAtATime) {
    Machine m;
    Scripted picker;
    picker.answers = {Picked{Picked::Kind::dismissed, {}}, Picked{Picked::Kind::failed, {}},
                      Picked{Picked::Kind::paths, {m.folder("photos")}}};
    const auto choose = [&] { return choose_folder(*m.scans, login, job, std::nullopt, picker, 1, m.records); };
    EXPECT_EQ(write_json(choose()).dump(), R"({"outcome":"dismissed"})");
    EXPECT_EQ(write_json(choose()).dump(), R"({"outcome":"refused","detail":{"refusal":"could-not-be-read"}})");
    std::optional<Chosen> second;
    // Runs inside the third pick. The inner picker has no answers, so the second choice must come
    // back as dismissed without ever calling it.
    picker.while_up = [&] {
        Scripted other;
        second = choose_folder(*m.scans, login, job, std::nullopt, other, 1, m.records);
    };
    EXPECT_TRUE(std::holds_alternative<ScanStateDto>(choose().value));
    // Comparing the optional also proves that the inner call took place: an empty one would not be
    // equal.
    EXPECT_EQ(second, Chosen{Chosen::Dismissed{}});
    // The script is used up by now, so the missing login has to be noticed before the picker is
    // opened.
    EXPECT_EQ(choose_folder(*m.scans, std::nullopt, job, std::nullopt, picker, 1, m.records),
              Chosen{BindRefusal::of(Word::no_login)});
}

// Records what it is asked to open and reports success, so the test can tell a refused folder from
// an opened one.
struct Opened final : FolderOpener {
    std::vector<std::filesystem::path> opened;
    std::expected<void, std::string> open(const std::filesystem::path& folder) override {
        opened.push_back(folder);
        return {};
    }
};

TEST(SourceFolderCommands, SentencesAndOnlyAttachedRootsOpen) {
    Machine m;
    Opened opener;
    EXPECT_EQ(source_folders(*m.scans, std::nullopt, job, m.records).error(), "Sign in first.");
    EXPECT_EQ(source_folders(*m.scans, login, job, m.records).error(), "Choose a folder first.");

    const auto folder = m.folder("photos");
    ASSERT_FALSE(m.bind({folder}).refusal());
    const auto folders = source_folders(*m.scans, login, job, m.records);
    ASSERT_TRUE(folders);
    ASSERT_EQ(folders->roots.size(), 1u);

    // The parent, the root with a slash added and an unattached path are all refused: opening
    // wants exactly the text that the listing gave. Removing, further down, accepts the added
    // slash.
    for (const std::string& other : {m.tmp.path().string(), folder.string() + "/", (m.tmp / "elsewhere").string()})
        EXPECT_EQ(open_source_folder(*m.scans, login, job, other, m.records, opener).error(),
                  "That folder is unavailable. Reconnect its drive and try again.");
    EXPECT_TRUE(opener.opened.empty());
    EXPECT_TRUE(open_source_folder(*m.scans, login, job, folders->roots[0].path, m.records, opener));
    EXPECT_EQ(opener.opened, (std::vector<std::filesystem::path>{folder}));

    {
        auto held = m.scans->take_or_holder(JobId{1}, kind::scan);
        EXPECT_EQ(remove_source_folder(*m.scans, login, job, folder, folders->print, m.records).error(),
                  "This job's photos are being scanned or written. Try again when that is done.");
    }
    EXPECT_TRUE(remove_source_folder(*m.scans, login, job, folder.string() + "/", folders->print, m.records));
    // The print came with the listing made before the removal. The job's folders have changed
    // since, so using it again is refused and the caller has to list them anew.
    EXPECT_EQ(remove_source_folder(*m.scans, login, job, folder, folders->print, m.records).error(),
              "This job changed. Review its folders again.");
}

}  // namespace
}  // namespace zev::scan
