/*
 * Holds the page's committed TypeScript module to the command table that generates it. The
 * committed text is compared whole with `page_bindings()`, then read back call by call against the
 * table. Further tests look into freshly generated text for declarations and the command map,
 * render hand-built declarations through `ts_declaration`, and extend a copy of the table with
 * undeclared types to see the module refused.
 */
#include "desktop/src/app/bindings.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "desktop/src/ipc/commands.hpp"

namespace zev::app {

using ipc::Arg;
using ipc::Command;
using ipc::command_table;
using ipc::find_command;
using ipc::lower_camel;
using ipc::Type;

namespace ZEV_TEST_FILE {

// Read in binary so the comparison sees the bytes as committed. A file that cannot be opened gives
// an empty string, which the first test reports as missing.
std::string committed_bindings() {
    std::ifstream in(std::string(ZEV_SOURCE_DIR) + "/web/src/ipc/bindings.ts", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(PageBindings, TheCommittedModuleIsTheOneTheTableGenerates) {
    const std::string committed = committed_bindings();
    ASSERT_FALSE(committed.empty()) << "web/src/ipc/bindings.ts is missing";
    const auto generated = page_bindings();
    ASSERT_TRUE(generated) << generated.error();
    // Compared inside `EXPECT_TRUE` so that a mismatch prints the regenerate hint and not both
    // modules in full.
    EXPECT_TRUE(committed == *generated)
        << "web/src/ipc/bindings.ts differs from the command table; regenerate it with "
           "`zev-bindings > web/src/ipc/bindings.ts`";
}

TEST(PageBindings, EveryCommandIsCalledByItsNameWithItsKeysInTableOrder) {
    // Read back from the committed text itself, so a hand edit that keeps the
    // file compiling but changes a call is caught by name.
    const std::string text = committed_bindings();
    // Group 1 is the function's name, 2 its parameters, 3 the command's name and 4 the keys
    // passed. The `wrapResult` part does not capture, so the numbers hold with or without it. For
    // `tips()`, which returns `invoke<Kept>("tips", {})`, groups 1 and 3 are "tips" and 2 and 4
    // are empty. Group 4 admits no colon, so only shorthand keys such as `{ job }` match.
    const std::regex call(
        R"re(export function (\w+)\(([^)]*)\)[^{]*\{\n  return (?:wrapResult<[^(]*>\()?invoke<[^(]*>\("(\w+)", \{ ?([\w, ]*?) ?\}\))re");
    std::vector<std::string> names;
    auto it = std::sregex_iterator(text.begin(), text.end(), call);
    for (; it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        const Command* c = find_command(m[3].str());
        ASSERT_NE(c, nullptr) << m[3];
        names.push_back(c->name);
        EXPECT_EQ(m[1].str(), lower_camel(c->name));
        std::string keys;
        // Joins the keys as the module writes them: `job` then `progress` gives "job, progress",
        // so a changed order fails too.
        for (const Arg& a : c->args) keys += (keys.empty() ? "" : ", ") + a.key;
        EXPECT_EQ(m[4].str(), keys) << c->name;
    }
    std::vector<std::string> table;
    for (const Command& c : command_table()) table.push_back(c.name);
    // A function the pattern does not match is skipped by the loop above without a word; it shows
    // here as a name absent from the list. Order and duplicates count as well.
    EXPECT_EQ(names, table);
    for (std::string_view wrapped :
         {"diagnostics", "sourceFolders", "removeSourceFolder", "reviewSourcePhoto", "openSourceFolder"}) {
        EXPECT_NE(text.find("export function " + std::string(wrapped) + "("), std::string::npos);
    }
    // The loop above shows only that the five functions exist. This count holds the number of
    // wrapped calls to five, so a command that starts or stops answering a `Result` changes both
    // the list and the number.
    std::size_t wraps = 0;
    for (std::size_t at = text.find("return wrapResult<"); at != std::string::npos;
         at = text.find("return wrapResult<", at + 1))
        ++wraps;
    EXPECT_EQ(wraps, 5u);
}

TEST(PageBindings, DeclaredTypesAreWrittenWithTheirKeysWordsAndSentences) {
    const auto generated = page_bindings();
    ASSERT_TRUE(generated) << generated.error();
    const std::string& text = *generated;
    EXPECT_NE(text.find("/** Which tips this machine is done with, and whether tips are shown. */\n"
                        "export interface Kept {\n"
                        "  /** Help, Learn Zev, Show Tips is off. */\n"
                        "  hidden: boolean;\n"
                        "  /** The tips dismissed or acted on, in the tips' order. */\n"
                        "  retired: Tip[];\n"
                        "}\n"),
              std::string::npos);
    // The choices keep their declared order, with each sentence above its word and the semicolon
    // after the last one.
    EXPECT_NE(text.find("export type CloseControlDto =\n"
                        "  /** The job's files leave this machine. */\n"
                        "  | \"remove-from-device\"\n"
                        "  /** The job is marked done and its files stay. */\n"
                        "  | \"done\";\n"),
              std::string::npos);
    // Every reply is typed: no command answers `any` or an untyped promise.
    EXPECT_EQ(text.find("<any>"), std::string::npos);
    EXPECT_EQ(text.find(": any"), std::string::npos);
    EXPECT_NE(text.find("export function tips(): Promise<Kept> {\n  return invoke<Kept>(\"tips\", {});\n}"),
              std::string::npos);
    EXPECT_NE(text.find("export function retireTip(tip: Tip): Promise<Kept> {"), std::string::npos);
}

TEST(PageBindings, TheCommandMapNamesEveryCommandWithItsKeysAndTheReplyItsCallResolvesTo) {
    const auto generated = page_bindings();
    ASSERT_TRUE(generated) << generated.error();
    const std::string& text = *generated;
    const std::size_t from = text.find("export interface Commands {\n");
    ASSERT_NE(from, std::string::npos);
    // Cuts from the interface's opening to the first closing brace that stands alone at the start
    // of a line. The braces inside entries do not, so they leave the slice whole.
    const std::string map = text.substr(from, text.find("\n}\n", from) - from);
    std::size_t entries = 0;
    for (std::size_t at = map.find(": { args: "); at != std::string::npos; at = map.find(": { args: ", at + 1))
        ++entries;
    // The lookups below sample a few entries; this count is what ties the map's size to the
    // table's.
    EXPECT_EQ(entries, command_table().size());
    // No arguments, arguments under their keys, a null reply, and a Result
    // command whose call resolves to its value.
    EXPECT_NE(map.find("\n  tips: { args: Record<string, never>; reply: Kept };"), std::string::npos);
    EXPECT_NE(map.find("\n  select_job: { args: { job: number | null }; reply: null };"), std::string::npos);
    EXPECT_NE(map.find("\n  diagnostics: { args: Record<string, never>; reply: Diagnostics };"), std::string::npos);
    // Searched in the whole text, because `ReplyOf` is declared outside the slice held in `map`.
    EXPECT_NE(text.find("export type ReplyOf<C extends CommandName> = Commands[C][\"reply\"];\n"), std::string::npos);
}

TEST(PageBindings, VariantsAreWrittenInTheirObjectFormAndUnionCasesBesideTheirTag) {
    ipc::contract::Declaration step;
    step.kind = ipc::contract::Declaration::Kind::enumeration;
    step.name = "Step";
    step.doc = "A step.";
    // A choice without a type becomes a bare string, and one with a type an object keyed by its
    // word: `Option<u32>` under "counted" gives `{ "counted": number | null }`.
    step.choices = {ipc::contract::Choice{"started", "started", std::nullopt, "Started."},
                    ipc::contract::Choice{"counted", "counted", Type::parse("Option<u32>"), "Counted so far."}};
    EXPECT_EQ(ts_declaration(step),
              "/** A step. */\n"
              "export type Step =\n"
              "  /** Started. */\n"
              "  | \"started\"\n"
              "  /** Counted so far. */\n"
              "  | { \"counted\": number | null };\n");
    ipc::contract::Declaration target;
    target.kind = ipc::contract::Declaration::Kind::tagged_union;
    target.name = "Target";
    target.doc = "Where to.";
    target.tag = "kind";
    // The tag is joined to the case's type with `&`, so the tag and the fields of `ActorDto` sit
    // side by side in one object.
    target.choices = {ipc::contract::Choice{"actor", "actor", Type::parse("ActorDto"), "A person."}};
    EXPECT_EQ(ts_declaration(target),
              "/** Where to. */\n"
              "export type Target =\n"
              "  /** A person. */\n"
              "  | ({ \"kind\": \"actor\" } & ActorDto);\n");
    ipc::contract::Declaration offered;
    offered.kind = ipc::contract::Declaration::Kind::record;
    offered.name = "Offered";
    offered.doc = "An offer.";
    // The `true` comes out as the question mark in `byKey?`. The type is turned inside out:
    // `Vec<String>` becomes `string[]`, and the `Map` around it a `Record` with string keys.
    offered.fields = {ipc::contract::Field{"byKey", Type::parse("Map<Vec<String>>"), true, "Lists by key."}};
    EXPECT_EQ(ts_declaration(offered),
              "/** An offer. */\n"
              "export interface Offered {\n"
              "  /** Lists by key. */\n"
              "  byKey?: Record<string, string[]>;\n"
              "}\n");
}

TEST(PageBindings, ATypeTheCommandsNameWithoutADeclarationRefusesTheModule) {
    // Works on a copy, so the table the other tests read stays as it is.
    std::vector<Command> table(command_table().begin(), command_table().end());
    // The undeclared names sit inside `Option<Vec<...>>` and `Result<Map<...>, ...>`, so the check
    // has to look through the wrappers of arguments and replies alike. `Kept` is declared and must
    // stay out of the message.
    table.push_back(Command{"look_up",
                            "A command of a test.",
                            {Arg{"asked", "asked", Type::parse("Option<Vec<NoSuchAsk>>")}},
                            Type::parse("Result<Map<NoSuchReply>, Kept>"),
                            true});
    const auto generated = page_bindings(table);
    ASSERT_FALSE(generated);
    // Both names are expected in one message, so the check may not stop at the first it finds.
    EXPECT_EQ(generated.error(), "the command table names types that are not declared: `NoSuchAsk`, `NoSuchReply`");
}

}  // namespace
}  // namespace zev::app
