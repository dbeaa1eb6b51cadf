// The located mistakes of a configuration's text, held to the editor
// schema's own table of mistakes and valid configurations, and the
// explanation of whole trees on the memory host.
#include "explain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config_check.h"
#include "memory_env.h"
#include "os.h"
#include "test_util.h"

namespace quorvel {
namespace {

// Reads from the source tree, so the result does not depend on the directory the test binary
// starts in. A file that can't be opened records a failure and yields an empty string.
std::string readSource(const std::string& relative) {
  std::ifstream in(std::string(QUORVEL_SOURCE_DIR) + "/" + relative);
  // EXPECT, not ASSERT: a fatal assertion returns without a value and so can't stand in a function
  // that returns a string. The caller goes on with empty text.
  EXPECT_TRUE(in) << relative << " not found";
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A case of the schema's tables: the line "=== HEADER" and the
// configuration below it, up to the next such line.
struct TableCase {
  // In the table of mistakes this is "POINTER | MESSAGE". Elsewhere it is only a label for failure
  // output.
  std::string header;
  std::string config;
};

// Splits the file in one pass: a header line opens a case, and the lines after it are appended to
// the last case opened. Lines before the first header are dropped, so a table may start with
// notes. A configuration in a table can't itself hold a line that begins with "=== ".
std::vector<TableCase> readTable(const std::string& relative) {
  std::vector<TableCase> cases;
  std::istringstream in(readSource(relative));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("=== ", 0) == 0) {
      cases.push_back(TableCase{line.substr(4), ""});
    } else if (!cases.empty()) {
      // getline strips the line break, so it is put back. A configuration therefore ends in "\n"
      // even where the file's last line has none, and line numbers in it count from the line after
      // its header.
      cases.back().config += line + "\n";
    }
  }
  // Without this an empty or missing table would let the callers' loops run zero times and pass.
  EXPECT_FALSE(cases.empty()) << relative;
  return cases;
}

// The node that the JSON pointer `pointer` names below `root` ("~1" for a
// "/" in a key): for a key of a mapping the key itself, for an item of a
// list the item. Null where there is none.
const Node* nodeAt(const Node& root, const std::string& pointer) {
  // Two cursors: `value` is the node in which the next segment is looked up, `named` is the node
  // to return. They part at mappings. For "/ls/.js" on "ls:\n  .js: kebabcase", the first step
  // sets `named` to the key `ls` and `value` to its mapping, and the second sets `named` to the
  // key `.js`, whose line and column are 2:3.
  const Node* value = &root;
  const Node* named = nullptr;
  std::size_t at = 0;
  // At the top of each round `at` stands on the "/" before a segment, so a pointer has to begin
  // with one. For "/ls/src~1a" the first round has at 0 and end 3 and cuts "ls"; in the second no
  // further "/" is found, min() turns npos into the pointer's size, and "src~1a" is cut. An empty
  // pointer never enters the loop and gives null.
  while (at < pointer.size()) {
    const std::size_t end = std::min(pointer.find('/', at + 1), pointer.size());
    std::string segment = pointer.substr(at + 1, end - at - 1);
    // "~1" is decoded before "~0", as JSON Pointer demands: "~01" stands for "~1", and the other
    // order would turn it into "/".
    for (std::size_t i; (i = segment.find("~1")) != std::string::npos;) segment.replace(i, 2, "/");
    for (std::size_t i; (i = segment.find("~0")) != std::string::npos;) segment.replace(i, 2, "~");
    at = end;
    // Cleared for each segment, so that a lookup that fails gives null and not the key found for
    // the segment before.
    named = nullptr;
    if (value->kind == NodeKind::kMap) {
      for (const MapEntry& entry : *value->map) {
        // Keys that are no scalars are passed over, having no text to compare. The break makes the
        // first of several equal keys win.
        if (isScalar(entry.key.kind) && entry.key.text == segment) {
          named = &entry.key;
          value = &entry.value;
          break;
        }
      }
    } else if (value->kind == NodeKind::kList) {
      // List segments are decimal and count from zero: "/ignore/1" is the second entry. An index
      // past the end leaves `named` null.
      const std::size_t index = std::stoul(segment);
      if (index < value->list->size()) named = value = &(*value->list)[index];
    }
    // Also reached when segments remain but `value` is a scalar, which has nothing below it.
    if (named == nullptr) return nullptr;
  }
  return named;
}

// Each mistake of the schema's table is found at the place that its JSON
// pointer names, with the message that the schema gives there.
TEST(ConfigCheckTest, FlagsEachMistakeOfTheSchemasTable) {
  for (const TableCase& c : readTable("tests/schema/mistakes.cases")) {
    const std::size_t bar = c.header.find(" | ");
    ASSERT_NE(std::string::npos, bar) << c.header;
    const std::string pointer = c.header.substr(0, bar);
    const std::string message = c.header.substr(bar + 3);
    YamlDocument document;
    ASSERT_TRUE(readYaml(c.config, &document).ok()) << c.header;
    const Node* place = nodeAt(document.root(), pointer);
    ASSERT_NE(nullptr, place) << c.header;
    std::string got;
    bool found = false;
    for (const ConfigMistake& mistake : checkConfig(document)) {
      got += std::to_string(mistake.line) + ":" + std::to_string(mistake.column) + ": " +
             mistake.message.substr(0, 40) + "\n";
      found |= mistake.line == place->line && mistake.column == place->column &&
               mistake.message.rfind(message, 0) == 0;
    }
    EXPECT_TRUE(found) << c.header << " at " << place->line << ":" << place->column << "\n"
                       << c.config << "got:\n"
                       << got;
  }
}

// The configurations among the YAML code blocks of the Markdown document
// `relative`: those whose first line that is no comment begins with "ls:"
// or "ignore:".
std::vector<TableCase> readDocBlocks(const std::string& relative) {
  // A two-state scan over lines: outside a block only the exact line "```yaml" opens one, inside
  // it only "```" closes it. A block still open at the end of the document is not taken.
  std::vector<TableCase> blocks;
  std::istringstream in(readSource(relative));
  bool inBlock = false;
  std::string block;
  for (std::string line; std::getline(in, line);) {
    if (!inBlock) {
      // The closing fence of a block in another language arrives here too, and leaves the state
      // outside.
      inBlock = line == "```yaml";
      block.clear();
    } else if (line == "```") {
      inBlock = false;
      std::istringstream lines(block);
      std::string first;
      // The condition does the work: it reads on past empty lines, lines of blanks and comments.
      // The npos test has to come before the indexing. If nothing else is left, `first` ends up
      // empty and the block is not taken.
      while (std::getline(lines, first) &&
             (first.empty() || first.find_first_not_of(' ') == std::string::npos ||
              first[first.find_first_not_of(' ')] == '#')) {
      }
      // rfind with position 0 tests the line's beginning alone, so a fragment whose "ls:" is
      // indented does not count as a configuration.
      if (first.rfind("ls:", 0) == 0 || first.rfind("ignore:", 0) == 0) {
        blocks.push_back(TableCase{relative + ", a code block", block});
      }
    } else {
      block += line + "\n";
    }
  }
  EXPECT_FALSE(blocks.empty()) << relative;
  return blocks;
}

// Nothing is flagged in the schema's table of valid configurations, nor in
// the configurations of this repository, its recipes and its documents.
TEST(ConfigCheckTest, PassesValidConfigurations) {
  std::vector<TableCase> cases = readTable("tests/schema/valid.cases");
  for (const char* document : {"README.md", "packaging/npm/README.md.in"}) {
    for (TableCase& block : readDocBlocks(document)) cases.push_back(std::move(block));
  }
  for (const char* file :
       {".quorvel.yml", "bench/quorvel.yml", "examples/c-project/.quorvel.yml",
        "examples/go-module/.quorvel.yml", "examples/js-monorepo/.quorvel.yml",
        "examples/python-package/.quorvel.yml", "examples/typescript-react/.quorvel.yml"}) {
    cases.push_back(TableCase{file, readSource(file)});
  }
  for (const TableCase& c : cases) {
    YamlDocument document;
    ASSERT_TRUE(readYaml(c.config, &document).ok()) << c.header;
    for (const ConfigMistake& mistake : checkConfig(document)) {
      ADD_FAILURE() << c.header << ": flagged at " << mistake.line << ":" << mistake.column << ": "
                    << mistake.message;
    }
  }
}

// The editor shows the same words: each message stands in the schema, as
// JSON writes it.
TEST(ConfigCheckTest, MessagesAreTheSchemas) {
  // Searched as plain text, without parsing the JSON, so a message must be spelled there just as
  // the loop below escapes it.
  const std::string schema = readSource("schema/quorvel.schema.json");
  for (const char* message :
       {mistake::kTopKey, mistake::kLsNoMapping, mistake::kIgnoreNoList, mistake::kRuleListNoText,
        mistake::kEmptyRule, mistake::kRegexWithoutPattern, mistake::kUnknownRule,
        mistake::kNoEnding, mistake::kNothingAfterColon, mistake::kNeverMatches,
        mistake::kIgnoreNoPath, mistake::kIgnoreEverythingOrNothing, mistake::kIgnoreSlash,
        mistake::kIgnoreWildcard}) {
    // Builds the JSON string by escaping quotes and backslashes: a "b" becomes "a \"b\"". The
    // closing quote added in the search makes the schema's string end where the message ends, so a
    // longer text with the same beginning does not pass.
    std::string json = "\"";
    for (char c : std::string(message)) {
      if (c == '"' || c == '\\') json += '\\';
      json += c;
    }
    EXPECT_NE(std::string::npos, schema.find(json + "\"")) << message;
  }
}

// What --explain prints for a configuration and a tree, line by line.
struct ExplainCase {
  const char* name;
  // The text as a user writes it. The line:column pairs in `want` count from 1 in this text.
  const char* config;
  // Paths from the root of the tree; a final "/" makes an empty folder, as in "Bad_Dir/".
  std::vector<std::string> tree;
  // One entry for each printed line, in order, the closing line of totals included.
  std::vector<std::string> want;
  // True when there are mistakes or failing names: zero mistakes with two failing names still
  // expects true.
  bool found;
};

void runExplainCases(const std::vector<ExplainCase>& cases) {
  for (const ExplainCase& c : cases) {
    MemoryEnv env;
    env.add(c.tree);
    Explanation explanation(env, ".quorvel.yml");
    explanation.checkText(c.config);
    std::string bytes = c.config;
    normalizeConfig(bytes.data(), bytes.size(), kUnixSeparator, kSeparator);
    Config config;
    ASSERT_TRUE(decodeConfig(bytes, config).ok()) << c.name;
    Linter linter(&env);
    ASSERT_TRUE(explanation.explainTree(config, linter).ok()) << c.name;
    std::istringstream text(explanation.text());
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    std::string shown;
    for (const std::string& line : lines) shown += line + "\n";
    ASSERT_EQ(c.want.size(), lines.size()) << c.name << ":\n" << shown;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(c.want[i], lines[i]) << c.name << ":\n" << shown;
    }
    EXPECT_EQ(c.found, explanation.foundAnything()) << c.name;
  }
}

TEST(ExplainTest, WhatOnlyTheTreeTells) {
  runExplainCases({
      {"a configuration that fits its tree",
       "ls:\n  .dir: kebabcase\n  .js: kebabcase\n  '**/fixtures': {}\n  '**/node_modules': {}\n"
       "ignore:\n  - .git\n  - dist\n",
       {"src/a.js", "src/fixtures/Any_Name.js", "dist/X.js"},
       {"0 mistakes in .quorvel.yml, 0 failing names"},
       false},
      {"keys that name no folder (the outermost told), or a file, and a glob key that matches "
       "none",
       "ls:\n  .js: kebabcase\n  scr:\n    lib:\n      .js: camelcase\n  src/a.js:\n"
       "    .js: camelcase\n  'test/**':\n    .js: camelcase\n  lib:\n    .js: camelcase\n"
       "ignore:\n  - lib\n",
       {"src/a.js", "test/b.js", "lib/c.js"},
       {".quorvel.yml:3:3: The key `scr` names no folder of this tree, so its rules judge nothing. "
        "Check the spelling, and that a nested key is written as a path from the folder above it.",
        ".quorvel.yml:6:3: The key `src/a.js` names no folder but a file or a link (links are not "
        "followed), so its rules judge nothing below it.",
        ".quorvel.yml:8:3: The glob key `test/**` matches no folder that is walked, so its rules "
        "judge nothing. Check the pattern against the tree: it matches folders only, from the "
        "folder above it, and not inside ignored folders.",
        ".quorvel.yml:10:3: The key `lib` names a folder that `ignore` leaves out, so its rules "
        "judge nothing.",
        "4 mistakes in .quorvel.yml, 0 failing names"},
       true},
      {"endings that no file has, or that a longer ending takes",
       "ls:\n  .js: kebabcase\n  .jsx: kebabcase\n  .test.js: camelcase\n  .dir: kebabcase\n"
       "  src:\n    .ts: camelcase\n    .dir: kebabcase\n",
       {"a.test.js", "src/b.ts"},
       {".quorvel.yml:2:3: No file under `ls` is judged by `.js`: none has this ending, or a "
        "longer configured ending takes it. Check the ending's spelling and the key it stands "
        "under.",
        ".quorvel.yml:3:3: No file under `ls` is judged by `.jsx`: none has this ending, or a "
        "longer configured ending takes it. Check the ending's spelling and the key it stands "
        "under.",
        "2 mistakes in .quorvel.yml, 0 failing names"},
       true},
      {"ignore entries that name nothing are notes, as they may be for what comes later; one "
       "for a version-control, tool or build folder is not told",
       "ls:\n  .js: kebabcase\nignore:\n  - node_modules_\n  - src/gen\n  - ./src/old\n"
       "  - .git\n  - sub/.hg\n  - node_modules\n  - web/dist\n  - a.egg-info\n",
       {"a.js", "src/old/x.js"},
       {".quorvel.yml:4:5: note: The ignore entry `node_modules_` names nothing in this tree, so "
        "it "
        "leaves nothing out now. Check its spelling, and that it is a path from the root, compared "
        "whole (`src/generated`, not `generated`); an entry for what a build makes later can stay.",
        ".quorvel.yml:5:5: note: The ignore entry `src/gen` names nothing in this tree, so it "
        "leaves nothing out now. Check its spelling, and that it is a path from the root, compared "
        "whole (`src/generated`, not `generated`); an entry for what a build makes later can stay.",
        "0 mistakes in .quorvel.yml, 0 failing names"},
       false},
      {"nested keys that take their parent's endings away, counted once per ending",
       "ls:\n  .dir: kebabcase\n  .js: kebabcase\n  .md: kebabcase\n  src:\n    .ts: camelcase\n"
       "    lib:\n      .js: camelcase\n      .dir: kebabcase\n  docs: {}\n  '**/fixtures': {}\n",
       {"a.js", "notes.md", "src/a.ts", "src/b.js", "src/c.js", "src/lib/d.js", "src/lib/e.ts",
        "docs/F.md", "x/fixtures/G.js"},
       {".quorvel.yml:5:3: The key `src` takes the place of `ls` for its folder and the names "
        "below it (nested keys replace, they do not add): `.dir` no longer judges 1 name there, "
        "such as `./src`. To judge them, repeat `.dir: kebabcase` under `src`; to judge nothing "
        "there on purpose, write `{}`.",
        ".quorvel.yml:5:3: The key `src` takes the place of `ls` for its folder and the names "
        "below it (nested keys replace, they do not add): `.js` no longer judges 2 names there, "
        "such as `./src/b.js`. To judge them, repeat `.js: kebabcase` under `src`; to judge "
        "nothing there on purpose, write `{}`.",
        ".quorvel.yml:7:5: The key `src/lib` takes the place of `src` for its folder and the names "
        "below it (nested keys replace, they do not add): `.ts` no longer judges 1 name there, "
        "such as `./src/lib/e.ts`. To judge them, repeat `.ts: camelcase` under `src/lib`; to "
        "judge nothing there on purpose, write `{}`.",
        "3 mistakes in .quorvel.yml, 0 failing names"},
       true},
      {"version-control folders that some rule judges, and those that none does",
       "ls:\n  .dir: kebabcase\n  .js: kebabcase\n  vendor:\n    .dir: kebabcase\n"
       "    .js: kebabcase\n  third: {}\n",
       {"a.js", ".git/objects/", ".git/HEAD", "vendor/lib/.hg/x.js", "third/.svn/entries.js"},
       {".quorvel.yml:2:3: The version-control folder `./.git` is judged (2 names, first by "
        "`.dir`): its names are not the project's. Leave it out: add `- .git` to `ignore`.",
        ".quorvel.yml:5:5: The version-control folder `./vendor/lib/.hg` is judged (2 names, "
        "first by `.dir`): its names are not the project's. Leave it out: add "
        "`- vendor/lib/.hg` to `ignore`.",
        "./.git: key `ls` (.quorvel.yml:1:1), ending `.dir` (.quorvel.yml:2:3), name `.git`: "
        "failed kebabcase",
        "./vendor/lib/.hg: key `vendor` (.quorvel.yml:4:3), ending `.dir` (.quorvel.yml:5:5), name "
        "`.hg`: failed kebabcase",
        "2 mistakes in .quorvel.yml, 2 failing names"},
       true},
      {"dependency folders that rules judge: those of one name told together at the first, "
       "the outermost of nested ones, `target` and `vendor` only beside their tools' files",
       "ls:\n  .dir: kebabcase\n  .js: kebabcase\n  pkg:\n    .dir: kebabcase\n    .js: kebabcase\n"
       "  '**/.venv': {}\n",
       {"node_modules/a/index.js", "node_modules/a/node_modules/b/", "pkg/a/node_modules/c.js",
        "pkg/x.egg-info/", "crate/Cargo.toml", "crate/target/debug/", "target/x/",
        "php/composer.json", "php/vendor/lib/", "vendor/lib/", "third_party/lib/", ".venv/lib/",
        "build/x/"},
       {".quorvel.yml:2:3: The dependency folder `./crate/target` is judged (2 names, first by "
        "`.dir`): its names are not the project's, and installs and builds change them. Leave it "
        "out: add `- crate/target` to `ignore`.",
        ".quorvel.yml:2:3: The dependency folders `node_modules` (2 folders, such as "
        "`./node_modules`) are judged (7 names, first by `.dir`): their names are not the "
        "project's, and installs and builds change them. Leave them out wherever they appear: add "
        "`'**/node_modules': {}` to `ls`.",
        ".quorvel.yml:2:3: The dependency folder `./php/vendor` is judged (2 names, first by "
        "`.dir`): its names are not the project's, and installs and builds change them. Leave it "
        "out: add `- php/vendor` to `ignore`.",
        ".quorvel.yml:5:5: The dependency folder `./pkg/x.egg-info` is judged (1 name, first by "
        "`.dir`): its names are not the project's, and installs and builds change them. Leave it "
        "out wherever it appears: add `'**/*.egg-info': {}` to `ls`.",
        "./node_modules: key `ls` (.quorvel.yml:1:1), ending `.dir` (.quorvel.yml:2:3), name "
        "`node_modules`: failed kebabcase",
        "./node_modules/a/node_modules: key `ls` (.quorvel.yml:1:1), ending `.dir` "
        "(.quorvel.yml:2:3), name `node_modules`: failed kebabcase",
        "./pkg/a/node_modules: key `pkg` (.quorvel.yml:4:3), ending `.dir` (.quorvel.yml:5:5), "
        "name `node_modules`: failed kebabcase",
        "./pkg/x.egg-info: key `pkg` (.quorvel.yml:4:3), ending `.dir` (.quorvel.yml:5:5), name "
        "`x.egg-info`: failed kebabcase",
        "./third_party: key `ls` (.quorvel.yml:1:1), ending `.dir` (.quorvel.yml:2:3), name "
        "`third_party`: failed kebabcase",
        "4 mistakes in .quorvel.yml, 5 failing names"},
       true},
      {"an empty configuration, or one that ignores everything, judges nothing",
       "ignore:\n  - src\n",
       {"src/A.js"},
       {".quorvel.yml:1:1: No name of this tree is judged, so a run checks nothing. Give `ls` "
        "ending keys that the tree's names have (`.js: kebabcase`, `.dir: kebabcase`), and check "
        "that `ignore` leaves out no more than meant.",
        "1 mistake in .quorvel.yml, 0 failing names"},
       true},
  });
}

// Every failing name, in the linter's order, with the key that governs it
// and its place, the ending and its place, the name judged and the rules.
TEST(ExplainTest, FailingNamesWithTheirReasons) {
  runExplainCases({
      {"root, nested, path and glob keys",
       "ls:\n  .dir: kebabcase\n  .js: kebabcase | camelcase\n  .test.js: camelcase\n"
       "  src:\n    .dir: kebabcase\n    .js: regex:[a-z]+\n"
       "  src/lib:\n    .dir: snakecase\n    .js: pascalcase\n"
       "  'pkg/*':\n    .js: lowercase\n",
       {"Bad_Dir/", "x-y.test.js", "src/Up.js", "src/lib/sub-dir/a.js", "pkg/p/Q.js", "Ok.txt"},
       {".quorvel.yml:3:3: No file under `ls` is judged by `.js`: none has this ending, or a "
        "longer configured ending takes it. Check the ending's spelling and the key it stands "
        "under.",
        ".quorvel.yml:11:3: The key `pkg/*` takes the place of `ls` for its folder and the names "
        "below it (nested keys replace, they do not add): `.dir` no longer judges 1 name there, "
        "such as `./pkg/p`. To judge them, repeat `.dir: kebabcase` under `pkg/*`; to judge "
        "nothing there on purpose, write `{}`.",
        "./Bad_Dir: key `ls` (.quorvel.yml:1:1), ending `.dir` (.quorvel.yml:2:3), name "
        "`Bad_Dir`: failed kebabcase",
        "./pkg/p/Q.js: key `pkg/*` (.quorvel.yml:11:3), ending `.js` (.quorvel.yml:12:5), name "
        "`Q`: failed lowercase",
        "./src/Up.js: key `src` (.quorvel.yml:5:3), ending `.js` (.quorvel.yml:7:5), name "
        "`Up`: failed regex ([a-z]+)",
        "./src/lib/sub-dir: key `src/lib` (.quorvel.yml:8:3), ending `.dir` (.quorvel.yml:9:5), "
        "name `sub-dir`: failed snakecase",
        "./src/lib/sub-dir/a.js: key `src/lib` (.quorvel.yml:8:3), ending `.js` "
        "(.quorvel.yml:10:5), name `a`: failed pascalcase",
        "./x-y.test.js: key `ls` (.quorvel.yml:1:1), ending `.test.js` (.quorvel.yml:4:3), "
        "name `x-y`: failed camelcase",
        "2 mistakes in .quorvel.yml, 6 failing names"},
       true},
      {"glob keys expanded before the walk, where a path is named like a key",
       "ls:\n  'x*':\n    .js: lowercase\n",
       {"x*/A.js", "xy/B.js"},
       {"./x*/A.js: key `x*` (.quorvel.yml:2:3), ending `.js` (.quorvel.yml:3:5), name `A`: "
        "failed lowercase",
        "./xy/B.js: key `x*` (.quorvel.yml:2:3), ending `.js` (.quorvel.yml:3:5), name `B`: "
        "failed lowercase",
        "0 mistakes in .quorvel.yml, 2 failing names"},
       true},
  });
}

// Keys given twice, a second `ls` (a note, not a mistake), and unknown
// rules, each told at the rule with the accepted names nearest to it.
TEST(ExplainTest, WhatTheTextTells) {
  const std::string tail =
      std::string(mistake::kUnknownRule).substr(std::string_view("Unknown rule").size());
  runExplainCases({
      {"a key given twice in one mapping, and `ignore` twice",
       "ls:\n  .js: kebabcase\n  src:\n    .js: camelcase\n  .js: snakecase\n  src: {}\n"
       "ignore:\n  - a\nignore:\n  - b\n",
       {"a_b.js", "b/"},
       {".quorvel.yml:5:3: The key `.js` is given twice here (first at line 2, column 3): the "
        "later replaces the earlier whole, so the earlier counts nowhere. Keep one of them.",
        ".quorvel.yml:6:3: The key `src` is given twice here (first at line 3, column 3): the "
        "later replaces the earlier whole, so the earlier counts nowhere. Keep one of them.",
        ".quorvel.yml:9:1: `ignore` is given twice (first at line 7, column 1): the later list "
        "replaces the earlier whole, so the entries of the earlier leave nothing out. Join the "
        "two lists.",
        "3 mistakes in .quorvel.yml, 0 failing names"},
       true},
      {"a second `ls` adds its keys: a note, and a key in both is a mistake",
       "ls:\n  .js: kebabcase\n  .md: kebabcase\nls:\n  .ts: camelcase\n  .md: snakecase\n",
       {"a.js", "b.ts", "c_d.md"},
       {".quorvel.yml:4:1: note: A second `ls` (the first at line 1, column 1) adds its keys to "
        "those of the first; a key given in both takes the later value.",
        ".quorvel.yml:6:3: The key `.md` is given in two `ls` mappings (first at line 3, column "
        "3): the later value replaces the earlier whole. Keep one of them.",
        "1 mistake in .quorvel.yml, 0 failing names"},
       true},
      {"a second `ls` alone is no mistake",
       "ls:\n  .js: kebabcase\nls:\n  .ts: camelcase\n",
       {"a.js", "b.ts"},
       {".quorvel.yml:3:1: note: A second `ls` (the first at line 1, column 1) adds its keys to "
        "those of the first; a key given in both takes the later value.",
        "0 mistakes in .quorvel.yml, 0 failing names"},
       false},
  });
  // Each unknown rule where it is written, plain or quoted; where the text
  // does not read as written (an escape before it, a folded scalar), at
  // its rule list.
  struct Case {
    const char* config;
    std::vector<std::string> want;
  };
  const Case kCases[] = {
      {"ls:\n  .js: kebabcase | snake-case\n",
       {"2:20: Unknown rule `snake-case`, perhaps `snakecase` or `snake_case`" + tail}},
      {"ls:\n  .js: \"Lowercase|pascal\"\n",
       {"2:9: Unknown rule `Lowercase`, perhaps `lowercase`" + tail,
        "2:19: Unknown rule `pascal`, perhaps `pascalcase` or `PascalCase`" + tail}},
      {"ls:\n  .js: 'regex : [a-z]+'\n", {"2:9: Unknown rule `regex `, perhaps `regex`" + tail}},
      {"ls:\n  .js: \"\\x41 | x\"\n",
       {"2:8: Unknown rule `A`" + tail, "2:8: Unknown rule `x`" + tail}},
      {"ls:\n  .js: >-\n    kebabcase |\n    wrong\n", {"2:8: Unknown rule `wrong`" + tail}},
      {"ls:\n  .j\u00e9: \u00e9\u00e9 | kebab\n",
       {"2:8: Unknown rule `\u00e9\u00e9`" + tail,
        "2:13: Unknown rule `kebab`, perhaps `kebabcase` or `kebab-case`" + tail}},
  };
  for (const Case& c : kCases) {
    YamlDocument document;
    ASSERT_TRUE(readYaml(c.config, &document).ok()) << c.config;
    std::vector<std::string> got;
    for (const ConfigMistake& mistake : checkConfig(document, c.config)) {
      got.push_back(std::to_string(mistake.line) + ":" + std::to_string(mistake.column) + ": " +
                    mistake.message);
    }
    EXPECT_EQ(c.want, got) << c.config;
  }
}

// Keys and ignore entries that step through ".." are told from their text
// alone: the host is asked about none of them, even where the memory
// host's ".." above the root would find a file or a folder.
TEST(ExplainTest, PathsThroughDotDotAreNotLookedUp) {
  class RecordingEnv : public MemoryEnv {
   public:
    Result<FileStatus> statPath(const std::string& path, bool followLinks) override {
      asked.push_back(path);
      return MemoryEnv::statPath(path, followLinks);
    }
    std::vector<std::string> asked;
  };
  RecordingEnv env;
  env.add({"etc/passwd", "src/a.js", "lib/b.js"});
  const std::string text =
      "ls:\n  .js: kebabcase\n  ../../etc/passwd:\n    .js: kebabcase\n"
      "  ../../etc/no-such-file:\n    .js: kebabcase\n  src:\n    .js: kebabcase\n"
      "    ../../up:\n      .js: kebabcase\n    ../lib:\n      .js: kebabcase\n"
      "ignore:\n  - ../../etc/passwd\n  - src/../lib\n  - ../node_modules\n";
  Explanation explanation(env, ".quorvel.yml");
  explanation.checkText(text);
  std::string bytes = text;
  normalizeConfig(bytes.data(), bytes.size(), kUnixSeparator, kSeparator);
  Config config;
  ASSERT_TRUE(decodeConfig(bytes, config).ok());
  Linter linter(&env);
  ASSERT_TRUE(explanation.explainTree(config, linter).ok());
  EXPECT_EQ(
      ".quorvel.yml:3:3: The key `../../etc/passwd` leaves the tree through `..`, so its rules "
      "judge nothing. A key names a folder inside the tree, as a path from the folder above it.\n"
      ".quorvel.yml:5:3: The key `../../etc/no-such-file` leaves the tree through `..`, so its "
      "rules judge nothing. A key names a folder inside the tree, as a path from the folder "
      "above it.\n"
      ".quorvel.yml:9:5: The key `src/../../up` leaves the tree through `..`, so its rules judge "
      "nothing. A key names a folder inside the tree, as a path from the folder above it.\n"
      ".quorvel.yml:11:5: The key `src/../lib` steps back through `..`, which the walk never "
      "does, so its rules judge nothing. Write the folder's path without `..`.\n"
      ".quorvel.yml:14:5: The ignore entry `../../etc/passwd` leaves the tree through `..`, so it "
      "leaves nothing out. An entry names a path inside the tree, from the root.\n"
      ".quorvel.yml:15:5: The ignore entry `src/../lib` steps back through `..`, which the walk "
      "never does, so it leaves nothing out. Write the path without `..`.\n"
      ".quorvel.yml:16:5: The ignore entry `../node_modules` leaves the tree through `..`, so it "
      "leaves nothing out. An entry names a path inside the tree, from the root.\n"
      "7 mistakes in .quorvel.yml, 0 failing names\n",
      explanation.text());
  for (const std::string& path : env.asked) {
    EXPECT_EQ(std::string::npos, path.find("..")) << path;
  }
}

}  // namespace
}  // namespace quorvel
