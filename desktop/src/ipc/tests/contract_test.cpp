/*
 * Tests the table of declarations and the check that holds a JSON value to one of them.
 * Compile-time assertions pin keys and words, then the table tests look declarations up by name
 * and list the names that have none. The check tests parse JSON text, check it against a type or a
 * declaration for reading or for writing, and compare the fault's message word for word. Changing
 * the wording of a message therefore breaks these tests even when the same values are still
 * refused.
 */
#include "desktop/src/ipc/contract.hpp"

#include <gtest/gtest.h>

namespace zev::ipc::contract {
namespace ZEV_TEST_FILE {

// The keys and words are constants of the declarations: a writer that spells
// them through these stops compiling when a declaration renames one.
static_assert(std::string_view(Kept::hidden) == "hidden");
static_assert(std::string_view(PhotosOffer::moveTo) == "moveTo");
// The constant is spelled with underscores because hyphens cannot stand in a C++ name; the text it
// holds keeps the hyphens.
static_assert(std::string_view(CloseControlDto::remove_from_device) == "remove-from-device");
// Were keys of different records convertible, a writer could put one record's key into another and
// still compile.
static_assert(!std::is_convertible_v<Key<Guide>, Key<Kept>>, "a key belongs to its own record");

TEST(ContractTable, HoldsEachDeclarationWithItsKeysWordsAndSentences) {
    const Declaration* kept = find_declaration("Kept");
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->kind, Declaration::Kind::record);
    EXPECT_EQ(kept->doc, "Which tips this machine is done with, and whether tips are shown.");
    // The size is asserted, not just expected, because the next lines index the second field and
    // would read past the end of a shorter list.
    ASSERT_EQ(kept->fields.size(), 2u);
    EXPECT_EQ(kept->fields[1].key, "retired");
    EXPECT_EQ(kept->fields[1].type.spelled(), "Vec<Tip>");
    EXPECT_FALSE(kept->fields[1].optional);

    const Declaration* tip = find_declaration("Tip");
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->kind, Declaration::Kind::enumeration);
    // The words are compared as a list, so their order counts too: the refusal of an unknown
    // variant names them in this same order.
    std::vector<std::string> words;
    for (const Choice& c : tip->choices) words.push_back(c.word);
    EXPECT_EQ(words, (std::vector<std::string>{"folder", "matched", "attention", "correction", "finish"}));
    EXPECT_EQ(find_declaration("tip"), nullptr) << "names are matched exactly";
}

// The names are taken out of their wrappers before the lookup, so Vec<Kept> counts as Kept, which
// is declared and drops out. Missing is met first inside an Option and again bare, yet is listed
// once, ahead of Absent, at the place where it was first met.
TEST(ContractTable, NamesReachedWithoutADeclarationAreReportedOnceInOrder) {
    const std::vector<ipc::Type> types = {ipc::Type::parse("Vec<Kept>"), ipc::Type::parse("Option<Missing>"),
                                          ipc::Type::parse("Map<Absent>"), ipc::Type::parse("Missing")};
    EXPECT_EQ(undeclared(types), (std::vector<std::string>{"Missing", "Absent"}));
}

// Each row gives a type, a text, a direction and the fault it must produce. The type is itself
// parsed from text, so wrappers such as Option, Vec and Map are exercised together with the
// declared names inside them.
TEST(ContractCheck, ValuesAreHeldToTheirDeclarationsInTheStrictReadersWords) {
    struct Case {
        std::string_view type;
        std::string_view json;
        Direction direction;
        std::string_view fault;  // empty: accepted
    };
    // Reading is the looser direction: it passes over the unknown key in the second row and takes
    // a record as an array in field order, so [true,["matched"]] fills hidden and then retired.
    // Writing refuses the same kind of unknown key. An array must have exactly one element per
    // field, and one too short gets a different message from one too long. A repeated key is a
    // fault even when reading, which needs the parsed value to hold both members.
    const Case cases[] = {
        {"Kept", R"({"hidden":false,"retired":["folder","finish"]})", Direction::writing, ""},
        {"Kept", R"({"retired":[],"hidden":true,"other":1})", Direction::reading, ""},
        {"Kept", R"([true,["matched"]])", Direction::reading, ""},
        {"Kept", R"({"hidden":false})", Direction::writing, "missing field `retired`"},
        {"Kept", R"({"hidden":false,"retired":[],"other":1})", Direction::writing,
         "unknown field `other`, expected `hidden` or `retired`"},
        {"Kept", R"({"hidden":false,"hidden":true,"retired":[]})", Direction::reading, "duplicate field `hidden`"},
        {"Kept", R"({"hidden":"no","retired":[]})", Direction::reading,
         "invalid type: string \"no\", expected a boolean"},
        {"Kept", R"({"hidden":false,"retired":["Folder"]})", Direction::writing,
         "unknown variant `Folder`, expected one of `folder`, `matched`, `attention`, `correction`, `finish`"},
        {"Kept", R"([true])", Direction::reading, "invalid length 1, expected struct Kept with 2 elements"},
        {"Kept", R"([true,[],3])", Direction::reading, "invalid length 3, expected fewer elements in array"},
        {"Kept", R"("kept")", Direction::reading, "invalid type: string \"kept\", expected struct Kept"},
        {"CloseControlDto", R"("done")", Direction::reading, ""},
        {"CloseControlDto", R"({"done":null})", Direction::reading, ""},
        {"CloseControlDto", R"({"done":1})", Direction::reading, "invalid type: integer `1`, expected unit variant"},
        {"CloseControlDto", R"({})", Direction::reading, "invalid value: map, expected map with a single key"},
        {"CloseControlDto", R"({"done":null,"remove-from-device":null})", Direction::reading,
         "invalid value: map, expected map with a single key"},
        {"CloseControlDto", R"("Done")", Direction::reading,
         "unknown variant `Done`, expected `remove-from-device` or `done`"},
        {"CloseControlDto", R"(true)", Direction::reading, "invalid type: boolean `true`, expected string or map"},
        {"CloseControlDto", R"(null)", Direction::reading, "invalid type: unit value, expected string or map"},
        {"ActorDto", R"({"id":5,"name":null})", Direction::reading, "invalid type: integer `5`, expected a string"},
        {"Option<ActorDto>", R"(null)", Direction::reading, ""},
        {"Vec<Option<ActorDto>>", R"([null,{"id":"a","name":"Ann"}])", Direction::writing, ""},
        {"Map<i64>", R"({"a":1.5})", Direction::reading, "invalid type: floating point `1.5`, expected i64"},
        {"Map<Tip>", R"({"a":"folder","b":"x"})", Direction::reading,
         "unknown variant `x`, expected one of `folder`, `matched`, `attention`, `correction`, `finish`"},
        {"Map<u16>", R"([1])", Direction::reading, "invalid type: sequence, expected a map"},
        {"Json", R"({"anything":[1,"x"]})", Direction::writing, ""},
    };
    for (const Case& c : cases) {
        // The trace names the type and the text, since all rows share the same assertions and a
        // failure would otherwise not tell which row it came from.
        SCOPED_TRACE(std::string(c.type) + " " + std::string(c.json));
        auto value = json::parse(c.json);
        ASSERT_TRUE(value);
        const auto fault = check(*value, ipc::Type::parse(c.type), c.direction);
        if (c.fault.empty()) {
            // The message is streamed only when the expectation fails, that is when a fault
            // exists, so the empty optional of an accepted value is not dereferenced.
            EXPECT_FALSE(fault) << fault->message();
        } else {
            // This has to stop the test when no fault came back, because the next line reads
            // through the optional.
            ASSERT_TRUE(fault);
            EXPECT_EQ(fault->message(), c.fault);
        }
    }
}

// The two directions differ for one input only: without name, the value reads well but is refused
// for writing. An explicit null passes both ways, so a writer with nothing to say must still write
// the key.
TEST(ContractCheck, AnAbsentOptionKeyReadsAsNoneButAWriterMustPutItDown) {
    auto absent = json::parse(R"({"id":"dev-1"})");
    auto null = json::parse(R"({"id":"dev-1","name":null})");
    ASSERT_TRUE(absent && null);
    const auto actor = ipc::Type::parse("ActorDto");
    EXPECT_FALSE(check(*absent, actor, Direction::reading));
    EXPECT_FALSE(check(*null, actor, Direction::reading));
    EXPECT_FALSE(check(*null, actor, Direction::writing));
    const auto unwritten = check(*absent, actor, Direction::writing);
    ASSERT_TRUE(unwritten);
    EXPECT_EQ(unwritten->message(), "missing field `name`");
}

// An enumeration with a payload-carrying word and a union tagged by "kind",
// built here: the example declarations hold neither.
Declaration step_enumeration() {
    // The three choices cover a word with no payload, one with a number and one with a whole
    // record, so a payload check can be seen to go down into Kept.
    Declaration d;
    d.kind = Declaration::Kind::enumeration;
    d.name = "Step";
    d.choices = {Choice{"started", "started", std::nullopt, "Started."},
                 Choice{"counted", "counted", ipc::Type::parse("u32"), "Counted so far."},
                 Choice{"kept", "kept", ipc::Type::parse("Kept"), "What is kept."}};
    return d;
}

Declaration target_union() {
    Declaration d;
    d.kind = Declaration::Kind::tagged_union;
    d.name = "Target";
    // The tag shares the object with the record's own keys. With kind set to actor, the keys id
    // and name stand beside it and are checked against ActorDto.
    d.tag = "kind";
    d.choices = {Choice{"actor", "actor", ipc::Type::parse("ActorDto"), "A person."},
                 Choice{"guide", "guide", ipc::Type::parse("Guide"), "The guide."}};
    return d;
}

// Rows here name a declaration directly instead of a type, because neither declaration is in the
// table and a lookup by name would not find them.
TEST(ContractCheck, VariantsCarryTheirPayloadAndUnionCasesTheirRecordBesideTheTag) {
    struct Case {
        // Held by reference, so the declarations must be created before the rows and outlive the
        // loop that reads them.
        const Declaration& declaration;
        std::string_view json;
        std::string_view fault;  // empty: accepted
    };
    const Declaration step = step_enumeration();
    const Declaration target = target_union();
    // A word without a payload may be bare text or a key with null, but counted as bare text is
    // refused because its number is missing. The range of u32 is enforced, so -3 fails as a value,
    // not as a type. For the union, the tag may come last in the object, is not itself reported as
    // an unknown field, and picks the record: guide without declined fails as Guide would.
    const Case cases[] = {
        {step, R"("started")", ""},
        {step, R"({"started":null})", ""},
        {step, R"({"counted":3})", ""},
        {step, R"({"kept":{"hidden":true,"retired":[]}})", ""},
        {step, R"({"counted":-3})", "invalid value: integer `-3`, expected u32"},
        {step, R"({"kept":{"hidden":true}})", "missing field `retired`"},
        {step, R"("counted")", "invalid type: unit variant, expected newtype variant"},
        {step, R"({"ended":null})", "unknown variant `ended`, expected one of `started`, `counted`, `kept`"},
        {target, R"({"kind":"actor","id":"a","name":null})", ""},
        {target, R"({"name":null,"id":"a","kind":"actor"})", ""},
        {target, R"({"kind":"guide","opened":true,"finished":false})", "missing field `declined`"},
        {target, R"({"kind":"actor","id":"a","name":null,"at":1})", "unknown field `at`, expected `id` or `name`"},
        {target, R"({"id":"a","name":null})", "missing field `kind`"},
        {target, R"({"kind":"group"})", "unknown variant `group`, expected `actor` or `guide`"},
        {target, R"({"kind":1})", "invalid type: integer `1`, expected variant identifier"},
        {target, R"(["actor"])", "invalid type: sequence, expected internally tagged enum Target"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.declaration.name + " " + std::string(c.json));
        auto value = json::parse(c.json);
        ASSERT_TRUE(value);
        // Only writing is tried here, which is why the extra key at is a fault in the union row.
        const auto fault = check(*value, c.declaration, Direction::writing);
        if (c.fault.empty()) {
            EXPECT_FALSE(fault) << fault->message();
        } else {
            ASSERT_TRUE(fault);
            EXPECT_EQ(fault->message(), c.fault);
        }
    }
}

}  // namespace ZEV_TEST_FILE
}  // namespace zev::ipc::contract
