/*
 * Checks how a delivery plan becomes a confirmed upload: one frame per photo with its album,
 * access codes and place, or a refusal that says why not. A fixture holds a small consistent plan;
 * each test takes inputs from it, in the refusal cases after spoiling one or more parts, and
 * confirms them. The fixture's file kinds and album places stand in for lookups through callbacks
 * that point back into it, so it must outlive the inputs it hands out.
 */
#include "provider/confirm.hpp"

#include <gtest/gtest.h>

#include <map>

namespace zev::provider {
namespace ZEV_TEST_FILE {

roster::Upload rules() {
    roster::Upload u;
    u.album_fields = {"Group", "Teacher"};
    u.separator = " - ";
    // This replacement is what turns the fixture's folder name Picture/Day into the album name
    // Picture-Day.
    u.name_replaced = {{U'/', U'-'}, {U'\\', U'-'}};
    u.name_limit = 120;
    u.max_subjects = 50;
    return u;
}

// The last name is the same for all, so the tests tell subjects apart by id and class.
roster::Subject subject(std::int64_t id, std::string given, std::string group) {
    return roster::Subject{SubjectId{id}, std::move(given), "Doe", {Group{"Group", std::move(group)}}};
}

matching::Delivery delivery(std::string frame, std::int64_t subject) {
    matching::Delivery d;
    d.frame = std::move(frame);
    d.subject = SubjectId{subject};
    d.basis.value = matching::Basis::Code{};
    return d;
}

// The target is given by one member: the anchor's own value in the field decides which class the
// photo is of. Anchor 2 is Bob, so class.jpg belongs to 4A.
matching::GroupPhoto group_photo(std::string frame, std::int64_t anchor) {
    return matching::GroupPhoto{std::nullopt,
                                std::move(frame),
                                BodyKey{},
                                GroupTarget{SubjectId{anchor}, *DimensionField::try_from("group")},
                                matching::Basis{matching::Basis::Code{}},
                                0,
                                std::nullopt};
}

// Three pupils of two classes, each with one active code, and a plan that
// delivers four photos and one class photo.
struct Fixture {
    // Declared before listing because members are initialised in order and listing is built from
    // the subjects. A test that changes a subject afterwards must build listing again.
    std::vector<roster::Subject> subjects{subject(1, "Ada", "4A"), subject(2, "Bob", "4A"), subject(3, "Cy", "5B")};
    std::vector<roster::GroupDimension> dimensions{roster::GroupDimension{"Group", std::nullopt, {"4A", "5B"}}};
    std::vector<roster::Listed> listing = roster::Listed::everyone(subjects, {});
    std::vector<roster::GroupPhotoField> photo_fields{
        roster::GroupPhotoField{"group", *DimensionField::try_from("Group")}};
    // Bob's second code, 902, is inactive and must not turn up in any frame.
    std::vector<JobPassword> passwords{{SubjectId{1}, PasswordId{101}, true},
                                       {SubjectId{2}, PasswordId{102}, true},
                                       {SubjectId{2}, PasswordId{902}, false},
                                       {SubjectId{3}, PasswordId{103}, true}};
    // Deliberately out of name order, with a.jpg delivered to both Ada and Bob. The expected
    // result is sorted by name and holds a.jpg once, with both codes.
    std::vector<matching::Delivery> deliveries{delivery("c.jpg", 3), delivery("a.jpg", 1), delivery("b.png", 2),
                                               delivery("a.jpg", 2), delivery("raw.cr3", 1)};
    std::vector<matching::GroupPhoto> groups{group_photo("class.jpg", 2)};
    // A name missing from this map has no known kind, which makes the plan unsettled. The kind
    // other is known, but puts the file among the raws and not among the frames.
    std::map<std::string, RowKind> rows{{"a.jpg", RowKind::jpeg},
                                        {"b.png", RowKind::png},
                                        {"c.jpg", RowKind::jpeg},
                                        {"class.jpg", RowKind::jpeg},
                                        {"raw.cr3", RowKind::other}};
    // The highest place already taken in an album, here 5 in 4A.
    std::map<std::string, std::uint32_t> places{{"4a", 5}};

    ConfirmInputs inputs(std::vector<std::string> scheme) {
        ConfirmInputs in;
        // Both ids agree by default; a mismatch is a refusal of its own.
        in.job = JobId{9};
        in.surveyed = JobId{9};
        in.deliveries = deliveries;
        in.group_photos = groups;
        in.subjects = subjects;
        in.dimensions = dimensions;
        in.listing = listing;
        in.photo_fields = photo_fields;
        in.scope_field = *DimensionField::try_from("Institution");
        in.passwords = passwords;
        in.scheme = std::move(scheme);
        in.rules = rules();
        in.folder_name = "Picture/Day";
        // Looks into rows at call time, so a test may change rows before or after taking the
        // inputs.
        in.kind_of = [this](std::string_view name) -> std::optional<RowKind> {
            auto at = rows.find(std::string(name));
            if (at == rows.end()) return std::nullopt;
            return at->second;
        };
        in.highest_place = [this](std::string_view album) {
            // The key is held in lower case, so the album 4A is mapped to it by hand. Any album
            // without an entry answers 0, and its first frame then takes place 1.
            auto at = places.find(std::string(album) == "4A" ? "4a" : std::string(album));
            return at == places.end() ? 0u : at->second;
        };
        return in;
    }
};

// Builds an expected frame from plain numbers, in the field order that UploadFrame compares.
UploadFrame frame(std::string name, std::optional<std::string> album, PhotoKind kind, PhotoFormat format,
                  std::vector<std::int64_t> passwords, std::uint32_t order) {
    UploadFrame f{std::move(name), std::move(album), kind, format, {}, order};
    for (std::int64_t p : passwords) f.passwords.push_back(PasswordId{p});
    return f;
}

TEST(ConfirmUpload, BuildsFramesAlbumsPasswordsAndPlaces) {
    Fixture f;
    auto one = ConfirmedUpload::confirm(f.inputs({}));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->one_album, "Picture-Day");
    EXPECT_EQ(one->raws, std::set<std::string>{"raw.cr3"});
    // With no scheme, frames have no album and are numbered 1 to 4 in name order. The class photo
    // carries 101 and 102, the active codes of both 4A pupils, though its anchor is Bob alone.
    EXPECT_EQ(one->frames, (std::vector<UploadFrame>{
                               frame("a.jpg", {}, PhotoKind::individual, PhotoFormat::jpeg, {101, 102}, 1),
                               frame("b.png", {}, PhotoKind::individual, PhotoFormat::png, {102}, 2),
                               frame("c.jpg", {}, PhotoKind::individual, PhotoFormat::jpeg, {103}, 3),
                               frame("class.jpg", {}, PhotoKind::group, PhotoFormat::jpeg, {101, 102}, 4),
                           }));

    // The same plan split by class: each album counts for itself, while frames stay in name order.
    // That is why class.jpg, last by name, takes place 8 in 4A after c.jpg took place 1 in 5B.
    auto by_class = ConfirmedUpload::confirm(f.inputs({"Group"}));
    ASSERT_TRUE(by_class);
    EXPECT_EQ(by_class->scheme, std::vector<std::string>{"Group"});
    std::vector<std::pair<std::optional<std::string>, std::uint32_t>> placed;
    for (const UploadFrame& fr : by_class->frames) placed.emplace_back(fr.album, fr.order);
    // Class 4A goes on from the record's place 5; 5B starts at 1.
    EXPECT_EQ(placed, (std::vector<std::pair<std::optional<std::string>, std::uint32_t>>{
                          {"4A", 6}, {"4A", 7}, {"5B", 1}, {"4A", 8}}));
}

TEST(ConfirmUpload, RefusesAnotherJobABlankNameAndUnsettledPlans) {
    {
        Fixture f;
        ConfirmInputs in = f.inputs({});
        in.surveyed = JobId{10};
        auto r = ConfirmedUpload::confirm(in);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, UploadRefusal::Kind::another_job);
        EXPECT_EQ(r.error().delivered, JobId{9});
        EXPECT_EQ(r.error().surveyed, JobId{10});
    }
    {
        Fixture f;
        ConfirmInputs in = f.inputs({});
        in.folder_name = "  ";
        auto r = ConfirmedUpload::confirm(in);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, UploadRefusal::Kind::blank_name);
    }
    {
        Fixture f;
        f.subjects[2].groups[0].value = " ";  // Cy's class reads as a blank album
        // The listing was built from the old value, so it is built again to match.
        f.listing = roster::Listed::everyone(f.subjects, {});
        auto r = ConfirmedUpload::confirm(f.inputs({"Group"}));
        // A blank value gives no album of its own: Cy's photo joins the one album.
        ASSERT_TRUE(r);
    }
    {
        Fixture f;
        // Several faults at once: the refusal must report the missing file and each group of
        // people together, not stop at the first.
        f.rows.erase("b.png");
        f.passwords.erase(f.passwords.begin());                                   // Ada: no active code
        f.passwords.push_back(JobPassword{SubjectId{3}, PasswordId{203}, true});  // Cy: two
        f.deliveries.push_back(delivery("d.jpg", 77));                            // not on the names
        // The kind is given so that d.jpg is settled as a file; its one fault is subject 77.
        f.rows["d.jpg"] = RowKind::jpeg;
        auto r = ConfirmedUpload::confirm(f.inputs({}));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, UploadRefusal::Kind::unsettled);
        EXPECT_EQ(r.error().unsettled, std::set<std::string>{"b.png"});
        ASSERT_TRUE(r.error().people);
        EXPECT_EQ(r.error().people->without_password, std::vector<SubjectId>{SubjectId{1}});
        EXPECT_EQ(r.error().people->several_passwords, std::vector<SubjectId>{SubjectId{3}});
        EXPECT_EQ(r.error().people->not_in_names, std::vector<SubjectId>{SubjectId{77}});
    }
    {
        // A missing file alone: people stays unset when nobody has a fault.
        Fixture f;
        f.rows.erase("c.jpg");
        auto r = ConfirmedUpload::confirm(f.inputs({}));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().unsettled, std::set<std::string>{"c.jpg"});
        EXPECT_FALSE(r.error().people);
    }
}

}  // namespace
}  // namespace zev::provider
