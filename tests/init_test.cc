#include "init.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "config.h"
#include "init_internal.h"
#include "linter.h"
#include "log.h"
#include "memory_env.h"
#include "os.h"
#include "test_util.h"

namespace quorvel {
namespace {

// `count` files "<prefix>N<suffix>", numbered from 0.
std::vector<std::string> numbered(const std::string& prefix, int count, const std::string& suffix) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back(prefix + std::to_string(i) + suffix);
  return names;
}

std::vector<std::string> joined(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The configuration without its opening comment.
std::string body(const std::string& config) {
  const std::size_t ls = config.find("ls:");
  return ls == std::string::npos ? config : config.substr(ls);
}

// Whether the line of a key whose comment starts at `comment` gives its
// folder no rules, and so judges nothing.
bool givesNoRules(const std::string& line, std::size_t comment) {
  return comment >= 4 && line.compare(comment - 4, 4, ": {}") == 0;
}

// The names that the comments of `config` count: those that its keys
// judge, and those that fail.
struct Counted {
  std::size_t judged = 0;
  std::size_t failing = 0;
};
Counted countedIn(const std::string& config) {
  Counted counted;
  std::istringstream lines(config);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t comment = line.rfind("  # ");
    if (comment == std::string::npos || line[0] != ' ' || givesNoRules(line, comment)) continue;
    std::istringstream words(line.substr(comment + 4));
    std::size_t passing = 0;
    std::size_t total = 0;
    std::string of;
    words >> passing >> of >> total;
    EXPECT_EQ("of", of) << line;
    counted.judged += total;
    counted.failing += total - passing;
  }
  return counted;
}

// `config` with every rule list replaced by one that no name passes, so
// that a run with it reports every name that a list judges.
std::string failingEverything(const std::string& config) {
  std::string out;
  std::istringstream lines(config);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t comment = line.rfind("  # ");
    const std::size_t value = line.find(": ");
    if (comment != std::string::npos && line[0] == ' ' && value < comment &&
        !givesNoRules(line, comment)) {
      line = line.substr(0, value) + ": 'regex:\\b\\B'" + line.substr(comment);
    }
    out += line + "\n";
  }
  return out;
}

// The names that a run with the configuration text `text` reports in `env`.
std::size_t reportedBy(MemoryEnv& env, const std::string& text) {
  std::string normalized = text;
  normalizeConfig(normalized.data(), normalized.size(), kUnixSeparator, kSeparator);
  Config config;
  if (Status s = decodeConfig(normalized, config); !s.ok()) {
    ADD_FAILURE() << s.message() << "\n" << text;
    return 0;
  }
  Linter linter(&env);
  if (Status s = linter.Run(config); !s.ok()) {
    ADD_FAILURE() << s.message();
    return 0;
  }
  return linter.getErrors().size();
}

// What --init writes reads back, and its comments count what a run with
// it judges and reports: the failing names, and, with lists that pass
// nothing, all of them.
void expectCountsAddUp(MemoryEnv& env, const std::string& config) {
  const Counted counted = countedIn(config);
  EXPECT_EQ(counted.failing, reportedBy(env, config)) << escapeControls(config);
  EXPECT_EQ(counted.judged, reportedBy(env, failingEverything(config))) << escapeControls(config);
}

struct InferCase {
  const char* name;
  std::vector<std::string> tree;
  const char* expected;
};

// Each tree gives exactly this configuration, which reads back without an
// error and, linted, passes every name of the tree but those it says fail.
TEST(InitTest, InfersRuleListsFromTheNames) {
  const std::vector<InferCase> cases = {
      {"one style",
       {"src/", "src/user-list.js", "src/main.js", "lib/date-format.js", "lib/parse-args.js"},
       "ls:\n"
       "  .dir: kebabcase  # 2 of 2 names, one word each\n"
       "  .js: kebabcase  # 4 of 4 names\n"
       "ignore:\n  - .git\n"},
      {"two styles mixed in one tree",
       joined({numbered("src/user-list-", 6, ".js"), numbered("src/userList", 5, "A.js")}),
       "ls:\n"
       "  .dir: kebabcase  # 1 of 1 name, one word each\n"
       "  .js: kebabcase | camelcase  # 11 of 11 names\n"
       "ignore:\n  - .git\n"},
      {"one outlier among many stays failing",
       joined({numbered("src/user-list-", 60, ".js"), {"src/userList.js"}}),
       "ls:\n"
       "  .dir: kebabcase  # 1 of 1 name, one word each\n"
       "  .js: kebabcase  # 60 of 61 names\n"
       "ignore:\n  - .git\n"},
      {"no key for an ending whose names follow no one style",
       {"src/a-b.js", "src/c-d.js", "src/Roboto-Bold-webfont.woff", "src/Roboto-Light-webfont.woff",
        "src/Open_Sans-Regular.woff"},
       "ls:\n"
       "  .dir: kebabcase  # 1 of 1 name, one word each\n"
       "  .js: kebabcase  # 2 of 2 names\n"
       "ignore:\n  - .git\n"},
      {"a folder with a style of its own",
       joined({numbered("src/pages/home-page-", 6, ".tsx"),
               numbered("src/components/HomeView", 5, ".tsx")}),
       "ls:\n"
       "  .dir: kebabcase  # 2 of 2 names, one word each\n"
       "  .tsx: kebabcase  # 6 of 6 names\n"
       "  src/components:\n"
       "    .dir: kebabcase  # 1 of 1 name, one word each\n"
       "    .tsx: pascalcase  # 5 of 5 names\n"
       "ignore:\n  - .git\n"},
      {"no key for a folder whose names the key above passes",
       joined({numbered("notes/user_note_", 20, ".md"),
               {"misc/a-b.md", "misc/c-d.md", "other/e-f.md", "other/g-h.md", "guide/step-one.md",
                "guide/step-two.md", "guide/step-three.md"}}),
       "ls:\n"
       "  .dir: snakecase  # 4 of 4 names, one word each\n"
       "  .md: snakecase | kebabcase  # 27 of 27 names\n"
       "ignore:\n  - .git\n"},
      {"forms no case rule describes",
       {"README.md", "docs/setup-guide.md", "docs/user-guide.md", ".github/ISSUE_TEMPLATE/bug.md",
        "src/__tests__/app.test.js", "src/app-main.js", "src/app-shell/x.js", "src/user-list/y.js",
        "src/.eslintrc.js", "locale/pt_BR/LC_MESSAGES/app.po", "locale/de/LC_MESSAGES/app.po",
        "locale/zh_Hans/LC_MESSAGES/app.po"},
       "ls:\n"
       "  .dir: 'kebabcase | regex:[A-Z][A-Z0-9]*([_-][A-Z0-9]+)* | "
       "regex:\\.[a-z0-9]+([._-][a-z0-9]+)* "
       "| regex:__[a-z0-9]+(_[a-z0-9]+)*__ | "
       "regex:[a-z]{2,3}([_-][A-Z0-9][A-Za-z0-9]{1,3})?(@[a-z]+)?'"
       "  # 14 of 14 names\n"
       "  .js: 'kebabcase | regex:\\.[a-z0-9]+([._-][a-z0-9]+)*'  # 4 of 4 names\n"
       "  .md: 'kebabcase | regex:[A-Z][A-Z0-9]*([_-][A-Z0-9]+)*'  # 4 of 4 names\n"
       "  .po: snakecase  # 3 of 3 names, one word each\n"
       "  .test.js: kebabcase  # 1 of 1 name, one word each\n"
       "ignore:\n  - .git\n"},
      {"multi-part endings where they are common or known",
       {"src/user.test.ts", "src/user.ts", "src/env.d.ts", "src/jquery.ui.ts", "config.h.in",
        "config.h", "a.tar.gz", "b.tar.gz", "c.tar.gz", "vite.config.ts"},
       "ls:\n"
       "  .dir: kebabcase  # 1 of 1 name, one word each\n"
       "  .config.ts: kebabcase  # 1 of 1 name, one word each\n"
       "  .d.ts: kebabcase  # 1 of 1 name, one word each\n"
       "  .h: snakecase  # 1 of 1 name, one word each\n"
       "  .h.in: kebabcase  # 1 of 1 name, one word each\n"
       "  .tar.gz: kebabcase  # 3 of 3 names, one word each\n"
       "  .test.ts: kebabcase  # 1 of 1 name, one word each\n"
       "  .ts: 'kebabcase | regex:[a-z0-9]+(-[a-z0-9]+)*(\\.[a-z0-9]+(-[a-z0-9]+)*)+'  # 2 of 2 "
       "names\n"
       "ignore:\n  - .git\n"},
      {"names that recur and follow no rule",
       {"CMakeLists.txt", "src/CMakeLists.txt", "tests/CMakeLists.txt", "notes.txt", "src/main.c"},
       "ls:\n"
       "  .dir: kebabcase  # 2 of 2 names, one word each\n"
       "  .c: snakecase  # 1 of 1 name, one word each\n"
       "  .txt: 'kebabcase | regex:CMakeLists'  # 4 of 4 names\n"
       "ignore:\n  - .git\n"},
      {"what is not the project's is left out",
       {".git/HEAD", "node_modules/Left_Out/x.js", "pkg/node_modules/y.js", "vendor/A_B.go",
        "build/Out.o", "web/dist/Bundle.js", "x.egg-info/PKG-INFO", "src/__pycache__/m.pyc",
        "third_party/Z.c", "CVS", "src/main.js", "build.sh"},
       "ls:\n"
       "  .dir: kebabcase  # 3 of 3 names, one word each\n"
       "  .js: kebabcase  # 1 of 1 name, one word each\n"
       "  .sh: kebabcase  # 1 of 1 name, one word each\n"
       "# The folders that the tools of the tree's ecosystems fill, wherever they appear:\n"
       "  '**/node_modules': {}\n"
       "  '**/.pnpm-store': {}\n"
       "  '**/.next': {}\n"
       "  '**/.nuxt': {}\n"
       "  '**/.turbo': {}\n"
       "  '**/.parcel-cache': {}\n"
       "  '**/__pycache__': {}\n"
       "  '**/.venv': {}\n"
       "  '**/.tox': {}\n"
       "  '**/*.egg-info': {}\n"
       "  '**/.mypy_cache': {}\n"
       "  '**/.pytest_cache': {}\n"
       "ignore:\n"
       "  - .git\n"
       "  - CVS\n"
       "  - build\n"
       "  - third_party\n"
       "  - vendor\n"
       "  - web/dist\n"},
      {"names that need quotes",
       {"yes/a.js", "2021/b.js", "It's/c.js", "man/curl.1", "x.inf", "y.5"},
       "ls:\n"
       "  '.1': kebabcase  # 1 of 1 name, one word each\n"
       "  '.5': kebabcase  # 1 of 1 name, one word each\n"
       "  '.inf': kebabcase  # 1 of 1 name, one word each\n"
       "  .js: kebabcase  # 3 of 3 names, one word each\n"
       "ignore:\n  - .git\n"},
      {"a key only where nearly all names pass",
       joined({numbered("src/a-b-", 9, ".js"),
               {"src/Bad_One.js", "src/Bad_Two.ts", "src/Bad_Three.ts", "src/Bad_Doc.md",
                "src/Bad_Style.css"},
               numbered("src/c-d-", 8, ".ts"),
               numbered("src/e-f-", 4, ".md"),
               numbered("src/g-h-", 3, ".css")}),
       "ls:\n"
       "  .dir: kebabcase  # 1 of 1 name, one word each\n"
       "  .js: kebabcase  # 9 of 10 names\n"
       "  .md: kebabcase  # 4 of 5 names\n"
       "ignore:\n  - .git\n"},
      {"three-part endings where their names have a style of their own",
       joined({numbered("src/UserCard", 10, ".styles.spec.tsx"),
               numbered("lib/lib.es", 10, ".full.d.ts")}),
       "ls:\n"
       "  .dir: kebabcase  # 2 of 2 names, one word each\n"
       "  .d.ts: pointcase  # 10 of 10 names\n"
       "  .styles.spec.tsx: pascalcase  # 10 of 10 names\n"
       "ignore:\n  - .git\n"},
      {"folders of test data and exports whose names follow no one style",
       joined({numbered("src/user-list-", 20, ".js"),
               {"test/fixtures/Some Case/input.js", "test/fixtures/Other_case/input.js",
                "test/fixtures/camelCase/input.js", "test/fixtures/With Space 2/input.js",
                "test/fixtures/plain-one/input.js", "test/main-test.js"},
               numbered("design/Group ", 8, " Copy.png")}),
       "ls:\n"
       "  .dir: kebabcase  # 2 of 2 names, one word each\n"
       "  .js: kebabcase  # 21 of 21 names\n"
       "  design: {}  # no rules: 8 of 9 names here pass no style (exports, data)\n"
       "  test/fixtures: {}  # no rules: test data, named for what it holds (4 of 11 names fail "
       "the style above)\n"
       "ignore:\n  - .git\n"},
      {"a real outlier among test data that follows a style",
       joined({numbered("src/user-list-", 20, ".js"),
               numbered("test/fixtures/case-", 20, "/input.js"),
               {"test/fixtures/Bad_Case/input.js"}}),
       "ls:\n"
       "  .dir: kebabcase  # 23 of 24 names\n"
       "  .js: kebabcase  # 41 of 41 names\n"
       "ignore:\n  - .git\n"},
      {"a few names of their own make a folder named as test data, not others, data",
       joined({numbered("src/user-list-", 20, ".js"),
               numbered("test/fixtures/case-", 36, "/input.js"),
               {"test/fixtures/lodash._basecopy/input.js", "test/fixtures/Icenium/input.js",
                "test/fixtures/string_decoder/input.js", "test/fixtures/eslint_d/input.js"},
               numbered("test/unit/unit-", 36, ".js"),
               {"test/unit/Bad_One.js", "test/unit/Bad_Two.js", "test/unit/Bad_Three.js",
                "test/unit/Bad_Four.js"}}),
       "ls:\n"
       "  .dir: kebabcase  # 3 of 3 names, one word each\n"
       "  .js: kebabcase  # 56 of 60 names\n"
       "  test/fixtures: {}  # no rules: test data, named for what it holds (4 of 81 names fail "
       "the "
       "style above)\n"
       "ignore:\n  - .git\n"},
      {"a key's folder judged as the key above judges it",
       joined({numbered("widgets/Widget", 9, "/index.tsx"), numbered("lib/part-", 12, "/x.js")}),
       "ls:\n"
       "  .dir: kebabcase  # 13 of 13 names\n"
       "  .js: kebabcase  # 12 of 12 names, one word each\n"
       "  widgets:\n"
       "    .dir: 'pascalcase | regex:widgets'  # 10 of 10 names\n"
       "    .tsx: kebabcase  # 9 of 9 names, one word each\n"
       "ignore:\n  - .git\n"},
      {"one-word names, which tell no style apart, take the tree's",
       joined({numbered("src/user_list_", 10, ".js"), {"src/app.css", "src/bootstrap.css"}}),
       "ls:\n"
       "  .dir: snakecase  # 1 of 1 name, one word each\n"
       "  .css: snakecase  # 2 of 2 names, one word each\n"
       "  .js: snakecase  # 10 of 10 names\n"
       "ignore:\n  - .git\n"},
      {"an empty tree", {}, "ls: {}\nignore:\n  - .git\n"},
      {"the configuration's own name among other .yml files",
       {".github/workflows/ci.yml", ".github/workflows/release-notes.yml"},
       "ls:\n"
       "  .dir: 'kebabcase | regex:\\.[a-z0-9]+([._-][a-z0-9]+)*'  # 2 of 2 names\n"
       "  .yml: 'kebabcase | regex:\\.[a-z0-9]+([._-][a-z0-9]+)*'  # 3 of 3 names\n"
       "ignore:\n  - .git\n"},
  };
  for (const InferCase& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryEnv env;
    env.add(c.tree);
    Result<Inference> inferred = inferConfig(env);
    ASSERT_TRUE(inferred.ok()) << inferred.status().message();
    EXPECT_EQ(c.expected, body(inferred.value().config));
    // git is not on this host.
    EXPECT_NE(std::string::npos, inferred.value().gitNote.find("not run"))
        << inferred.value().gitNote;

    // Its comments count the file too, once it is written.
    env.addFile(".quorvel.yml", inferred.value().config);
    expectCountsAddUp(env, inferred.value().config);
  }
}

// Each convention gets its form beside the case rule it widens, or beside
// any, while the form still passes a name that the list fails; a real
// outlier stays failing.
TEST(InitTest, OffersAFormForEachConvention) {
  using namespace init_internal;
  struct Case {
    const char* name;
    std::vector<std::string> names;
    const char* list;
  };
  const std::vector<std::string> kebab = {"user-list",  "main",      "date-format",
                                          "parse-args", "app-shell", "nav-bar"};
  const std::vector<std::string> camel = {"userList",  "main",     "dateFormat",
                                          "parseArgs", "appShell", "navBar"};
  const std::vector<std::string> pascal = {"UserList",  "Main",     "DateFormat",
                                           "ParseArgs", "AppShell", "NavBar"};
  const std::vector<Case> cases = {
      {"acronyms in camel case", joined({camel, {"getDOMNode", "parseHTML"}}),
       "camelcase | regex:[a-z][A-Za-z0-9]*"},
      {"acronyms in pascal case", joined({pascal, {"HTMLParser", "FindGSS"}}),
       "pascalcase | regex:[A-Z][A-Za-z0-9]*"},
      {"case-styled segments joined by dots",
       joined({kebab, {"tsconfig.base", "app.config-watch", "index.esm"}}),
       "kebabcase | regex:[a-z0-9]+(-[a-z0-9]+)*(\\.[a-z0-9]+(-[a-z0-9]+)*)+"},
      {"camel case segments beside point case",
       {"core.datasetController", "scale.radialLinear", "core.animator", "helpers.core",
        "plugin.legend", "element.arc"},
       "pointcase | regex:[a-z][A-Za-z0-9]*(\\.[a-z0-9][A-Za-z0-9]*)+"},
      {"SCSS partials", joined({kebab, {"_high-contrast", "_variables"}}),
       "kebabcase | regex:_[a-z0-9]+([_-][a-z0-9]+)*"},
      {"framework names beside pascal case",
       joined({pascal, {"_app", "_document", "[slug]", "[...params]", "(group)", "index"}}),
       "pascalcase | regex:_[a-z0-9]+([_-][a-z0-9]+)* | "
       "regex:[\\[(]\\[?(\\.\\.\\.)?[A-Za-z0-9_-]+\\]?[\\])] | regex:index"},
      {"localized docs",
       {"README", "CONTRIBUTING", "CHANGELOG", "README_zh", "CONTRIBUTING.zh-CN", "README.pt-BR"},
       "regex:[A-Z][A-Z0-9]*([_-][A-Z0-9]+)* | "
       "regex:[A-Z][A-Z0-9]*([_-][A-Z0-9]+)*[._-][a-z]{2,3}([_-][A-Za-z]{2,4})?"},
      {"no form where the case rule passes every name", joined({camel, camel}), "camelcase"},
      {"a real outlier stays failing", joined({kebab, kebab, kebab, {"Bad_Name"}}), "kebabcase"},
  };
  const Judge judge;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tally tally;
    for (const std::string& name : c.names) tally.add(judge.mask(name));
    const Choice choice = chooseList(tally, kKebabFirst, kCandidates);
    std::string list;
    for (const int rule : choice.rules) {
      list += (list.empty() ? "" : " | ") + std::string(kCandidateText[rule]);
    }
    EXPECT_EQ(c.list, list);
  }
}

// Trees whose names could make --init write a key that replaces another,
// a text that is no YAML, or comments that count other names than the run
// judges: through the whole of --init, what it writes reads back, and its
// comments add up to what the run reports.
TEST(InitTest, WritesWhatTheRunDoes) {
  struct Case {
    const char* name;
    std::vector<std::string> tree;
    std::vector<std::string> written;  // Parts of the configuration.
    std::size_t reported;
  };
  const std::string kLs = std::string("a") + "\xe2\x80\xa8" + "b";  // U+2028
  const std::string kPs = std::string("c") + "\xe2\x80\xa9" + "d";  // U+2029
  const std::string kLong(1100, 'x');
  const std::vector<Case> cases = {
      {"folders at the top named as the root's endings",
       joined({numbered("src/user-list-", 30, ".js"),
               {"src/Bad_Name.js"},
               numbered(".js/user_list_", 9, ".js"),
               numbered(".dir/user_list_", 9, ".js")}),
       {"  .js: kebabcase  # 30 of 31 names\n", "  '{.dir}':\n", "  '{.js}':\n    .dir:"},
       1},
      {"a root without a key of its own",
       {"MyApp/foo.bar/", "MyApp/baz.qux/"},
       {"ls:\n  MyApp:\n    .dir:"},
       0},
      {"folders named with line separators, a name with U+FFFE",
       joined({numbered("src/user-list-", 30, ".js"),
               numbered(kLs + "/user_list_", 9, ".js"),
               numbered(kPs + "/e/user_list_", 9, ".js"),
               numbered("f/" + kLs + "/user_list_", 9, ".js"),
               {"n\xef\xbf\xbem.js", "q\xef\xbf\xbf.js"}}),
       {"  \"a\\u2028b\":\n", "  \"c\\u2029d\":\n",
        "  f:\n    .dir: kebabcase  # 1 of 2 names, repeated from the key above\n"},
       3},
      {"a folder key longer than YAML's keys on one line",
       joined({numbered("src/user-list-", 30, ".js"),
               numbered(kLong + "/" + kLong + "/user_list_", 9, ".js")}),
       {"  ? " + kLong + "/" + kLong + "\n  :\n    .dir:"},
       0},
      {"folders to leave out below names that an entry can or can't hold",
       joined({numbered("src/user-list-", 30, ".js"),
               {"t\tu/x-y.js", "t\tu/third_party/p/Bad_Name.js", kLs + "/third_party/Other_Bad.js",
                kLs + "/e-f.js"}}),
       {"  - 't\tu/third_party'\n"},
       1},
      {"a name that recurs, passing no rule",
       [] {
         std::vector<std::string> tree;
         for (int i = 0; i < 40; ++i) {
           tree.push_back("d" + std::to_string(i) + "/Bad_Name0.js");
           for (int j = 0; j < 10; ++j) {
             tree.push_back("d" + std::to_string(i) + "/good-name-" + std::to_string(j) + ".js");
           }
         }
         return tree;
       }(),
       {"  .js: kebabcase  # 400 of 440 names\n"},
       40},
      {"an ending left without a list, below one that has a list",
       joined(
           {numbered("src/user-list-", 40, ".js"),
            {"src/Ab_Cd.test.js", "src/eF-Gh.test.js", "src/Ij_kL.test.js", "src/mN-oP.test.js"}}),
       {"  .js: kebabcase  # 40 of 44 names\n"},
       4},
      {"whole names that are endings, files that end as folders are judged",
       {"a.eslintrc.js", "b.eslintrc.js", "c.eslintrc.js", ".eslintrc.js", "README.md",
        "CHANGELOG.md", "LICENSE.md", ".md", "x/", "y/", "a.dir", "B_C.dir"},
       {"  .eslintrc.js: kebabcase  # 4 of 4 names, one word each\n",
        "  .dir: kebabcase  # 3 of 4 names, one word each\n"},
       2},
      {"a key's folder whose name only a regex with escapes passes",
       joined({{"a_b/x.js", "c-d/x.js", "eF/x.js", "G.H/x.js", "i j/x.js"},
               numbered("lib/part-", 12, "/x.js"),
               numbered("It's (v2) | x+y\xc3\x9c\xe2\x98\x83/Widget", 9, "/index.js")}),
       {":\n    .dir: 'pascalcase | "
        "regex:It\\x{27}s\\x{20}\\(v2\\)\\x{20}\\x{7c}\\x{20}x\\+y\\x{dc}\\x{2603}'  # 10 of 10 "
        "names\n"},
       0},
      {"folders named as YAML reads other things, with styles of their own",
       joined({numbered("src/user-list-", 90, ".js"), numbered("yes/user_list_", 9, ".js"),
               numbered("<</user_list_", 9, ".js"), numbered("It's: #1/user_list_", 9, ".js"),
               numbered("- a/user_list_", 9, ".js")}),
       {"  'yes':\n", "  '<<':\n",
        "  'It''s: #1':\n    .dir: kebabcase  # 0 of 1 name, repeated from the key above\n",
        "  '- a':\n"},
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryEnv env;
    env.add(c.tree);
    Result<std::string> printed = runInit(env, ".quorvel.yml");
    if (!printed.ok()) {
      ADD_FAILURE() << printed.status().message();
      continue;
    }
    const std::string config = env.readFile(".quorvel.yml").value();
    // One walk for the inference and one for the run: each directory that
    // a run with the configuration lists, listed twice.
    const std::size_t initListings = env.listings();
    reportedBy(env, config);
    EXPECT_EQ(initListings, 2 * (env.listings() - initListings));
    for (const std::string& part : c.written) {
      EXPECT_NE(std::string::npos, config.find(part)) << escapeControls(part) << " in\n"
                                                      << escapeControls(config);
    }
    EXPECT_EQ(c.reported, countedIn(config).failing) << escapeControls(config);
    expectCountsAddUp(env, config);
  }
}

// In a git work tree, what git ignores is left out too; git absent or
// failing leaves the rest as it is.
TEST(InitTest, AsksGitWhatItIgnores) {
  const std::vector<std::string> tree = {"src/main.js", "Generated_Code/x.js", "debug.log",
                                         "build/keep-me.js", "tmp/Out.js"};
  MemoryEnv env;
  env.add(tree);
  env.setProgram("git", ProgramOutput{0, std::string("Generated_Code/\0debug.log\0tmp/\0", 31)});
  Result<Inference> inferred = inferConfig(env);
  ASSERT_TRUE(inferred.ok());
  // The options before ls-files keep the tree's settings from running
  // anything (E2eInitTest.GitRunsNothingTheTreeNames).
  const std::vector<std::string> query = {
      "ls-files", "-z", "--others", "--ignored", "--exclude-standard", "--directory"};
  // Then where the work tree's root is, with the same options.
  const std::vector<std::string> where = {"rev-parse", "--show-toplevel", "--show-prefix"};
  const std::vector<std::vector<std::string>> runs = env.programRuns();
  ASSERT_EQ(2u, runs.size());
  const std::vector<std::string>& run = runs[0];
  EXPECT_EQ("git", run[0]);
  ASSERT_GE(run.size(), query.size());
  EXPECT_EQ(query, std::vector<std::string>(run.end() - query.size(), run.end()));
  ASSERT_EQ(run.size() - query.size() + where.size(), runs[1].size());
  EXPECT_EQ(std::vector<std::string>(run.begin(), run.end() - query.size()),
            std::vector<std::string>(runs[1].begin(), runs[1].end() - where.size()));
  EXPECT_EQ(where, std::vector<std::string>(runs[1].end() - where.size(), runs[1].end()));
  // build is tracked here: git decides, and it is judged.
  EXPECT_EQ(
      "ls:\n"
      "  .dir: kebabcase  # 2 of 2 names, one word each\n"
      "  .js: kebabcase  # 2 of 2 names\n"
      "ignore:\n  - .git\n  - Generated_Code\n  - debug.log\n  - tmp\n",
      body(inferred.value().config));
  EXPECT_EQ("git: what git ignores is left out too (3 paths).", inferred.value().gitNote);

  // Below the work tree's root, --init says where the root is; an answer
  // that is not git's two lines says nothing.
  struct RootCase {
    std::string answer;
    std::string note;
  };
  const std::string kIgnores = "git: what git ignores is left out too (3 paths).";
  const std::vector<RootCase> roots = {
      {"/home/u/repo\nweb/app/\n",
       kIgnores +
           "\ngit: this folder is below the root of its git work tree, /home/u/repo; quorvel "
           "reads only the .quorvel.yml of the folder it runs in, so run it from here."},
      {"/home/u/re\x1bpo\nweb/\n",
       kIgnores +
           "\ngit: this folder is below the root of its git work tree, /home/u/re\\x1bpo; "
           "quorvel reads only the .quorvel.yml of the folder it runs in, so run it from here."},
      {"/home/u/repo\n\n", kIgnores},
      {"/home/u/repo\n", kIgnores},
      {"/home/u/repo\nweb/\nmore\n", kIgnores},
      {std::string("/home/u/repo\nweb\0/\n", 19), kIgnores},
      {"", kIgnores},
  };
  for (const RootCase& c : roots) {
    SCOPED_TRACE(escapeControls(c.answer));
    MemoryEnv below;
    below.add(tree);
    below.setProgram("git",
                     ProgramOutput{0, std::string("Generated_Code/\0debug.log\0tmp/\0", 31)});
    below.setProgram("git rev-parse", ProgramOutput{0, c.answer});
    inferred = inferConfig(below);
    ASSERT_TRUE(inferred.ok());
    EXPECT_EQ(c.note, inferred.value().gitNote);
  }

  MemoryEnv notARepository;
  notARepository.add(tree);
  notARepository.setProgram("git", ProgramOutput{128, ""});
  inferred = inferConfig(notARepository);
  ASSERT_TRUE(inferred.ok());
  EXPECT_NE(std::string::npos, inferred.value().config.find("  - build\n"));
  EXPECT_EQ(std::string::npos, inferred.value().config.find("  - Generated_Code\n"));
  EXPECT_NE(std::string::npos, inferred.value().gitNote.find("no git work tree"))
      << inferred.value().gitNote;

  // A git that waits on what the tree gives it to read is stopped; the
  // tree is walked as where git can't run.
  MemoryEnv blocked;
  blocked.add(tree);
  blocked.setSilentProgram("git");
  inferred = inferConfig(blocked);
  ASSERT_TRUE(inferred.ok());
  EXPECT_NE(std::string::npos, inferred.value().config.find("  - build\n"));
  EXPECT_EQ(std::string::npos, inferred.value().config.find("  - Generated_Code\n"));
  EXPECT_EQ("git: not run (run git: no answer within 60 s); only the usual folders are left out.",
            inferred.value().gitNote);
}

// The folders that the tools of the tree's ecosystems fill are left out
// wherever they appear, or beside the files that make them; the ignore
// entries of folders that such a key leaves out are not written.
TEST(InitTest, LeavesOutTheFoldersOfTheTreesEcosystems) {
  const std::string kNode =
      "  '**/node_modules': {}\n  '**/.pnpm-store': {}\n  '**/.next': {}\n  '**/.nuxt': {}\n"
      "  '**/.turbo': {}\n  '**/.parcel-cache': {}\n";
  const std::string kPython =
      "  '**/__pycache__': {}\n  '**/.venv': {}\n  '**/.tox': {}\n  '**/*.egg-info': {}\n"
      "  '**/.mypy_cache': {}\n  '**/.pytest_cache': {}\n";
  const std::string kKeys =
      "# The folders that the tools of the tree's ecosystems fill, wherever they appear:\n";
  const std::string kBeside =
      "# The folders that the tools of the tree's ecosystems fill beside their files:\n";
  struct Case {
    const char* name;
    std::vector<std::string> tree;
    std::string keys;    // After the root's keys.
    std::string ignore;  // After "ignore:\n  - .git\n".
    std::string gitignore = "";
  };
  const Case kCases[] = {
      {"no ecosystem", {"src/main.c", "third_party/z/Z.c"}, "", "  - third_party\n"},
      {"a marker in a package below the root, and an installed folder of its own",
       {"src/main.c", "web/app/package.json", "web/app/.svelte-kit/X.js", "pkg/node_modules/y.js",
        "third_party/Z.c"},
       kKeys + kNode + "  '**/.svelte-kit': {}\n",
       "  - third_party\n"},
      {"no marker, but a folder the ecosystem's tools fill",
       {"src/main.py", "src/__pycache__/main.pyc", "x.egg-info/PKG-INFO"},
       kKeys + kPython,
       ""},
      {"markers of the ecosystems whose folders stand beside them",
       {"Cargo.toml", "crates/a-b/Cargo.toml", "crates/a-b/src/lib.rs", "web/composer.json",
        "web/vendor/Pkg/X.php", "src/main.rs"},
       "",
       "  - web/vendor\n" + kBeside + "  - target\n  - crates/a-b/target\n"},
      {"what packaging builds beside its file, where the tree has no such folder yet",
       {"pyproject.toml", "src/pkg/mod.py", "app/build.gradle", "app/src/Main.java"},
       kKeys + kPython + "  '**/.gradle': {}\n",
       kBeside + "  - app/build\n  - build\n  - dist\n"},
      {"paths below a folder that a key or an entry leaves out need no entry",
       {"package.json", "src/index.js", "fixtures/node_modules/Bad_Pkg/x.js",
        "fixtures/node_modules/a-b/Bad_File.js"},
       kKeys + kNode,
       "# What the .gitignore files name by its path, before it exists:\n  - out\n",
       "/fixtures/node_modules/a-b/Bad_File.js\n/out\n/out/deeper/x\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    MemoryEnv env;
    env.add(c.tree);
    if (!c.gitignore.empty()) env.addFile(".gitignore", c.gitignore);
    Result<Inference> inferred = inferConfig(env);
    ASSERT_TRUE(inferred.ok()) << inferred.status().message();
    const std::string& config = inferred.value().config;
    const std::size_t ignore = config.find("ignore:\n  - .git\n");
    ASSERT_NE(std::string::npos, ignore) << config;
    const std::size_t comment = config.find("\n# The folders");
    const std::size_t keys = std::min(ignore, comment == std::string::npos ? ignore : comment + 1);
    EXPECT_EQ(c.keys, config.substr(keys, ignore - keys)) << config;
    EXPECT_EQ(c.ignore, config.substr(ignore + 17)) << config;
    expectCountsAddUp(env, config);
  }
}

// A .gitignore is the tree's and may hold any bytes: what can't be
// carried over is named in comments that read back, escaped, and a
// .gitignore that is a link is not read, as git reads none.
TEST(InitTest, ReadsAnyGitignore) {
  MemoryEnv env;
  env.add({"src/main.c", "deep/a/b/c/d/e/f/g/h/x.c"});
  env.addFile(".gitignore",
              std::string("\x1b[2J/\n\xff\xfe/\na\tb/\n\0nul/\n!\xe2\x80\xae/\n", 27));
  env.addFile("elsewhere", "linked/\n");
  env.addLink("src/.gitignore", "../elsewhere");
  env.addFile("deep/a/b/c/d/e/f/g/h/.gitignore", "out/\n!keep\n");
  Result<Inference> inferred = inferConfig(env);
  ASSERT_TRUE(inferred.ok()) << inferred.status().message();
  const std::string& config = inferred.value().config;
  const std::string tail = config.substr(config.find("ignore:\n"));
  EXPECT_EQ(
      "ignore:\n"
      "  - .git\n"
      "# Not carried over from the .gitignore files: what these lines name is judged\n"
      "# wherever it is not left out above.\n"
      "#   .gitignore, line 1, `\"\\x1B[2J/\"`: a class that a glob key reads otherwise\n"
      "#   .gitignore, line 2, `\"\\xFF\\xFE/\"`: the configuration can't hold its path\n"
      "#   .gitignore, line 4, `\"\\x00nul/\"`: the configuration can't hold its path\n"
      "#   .gitignore, line 5, `\"!\\u202E/\"`: a negation, which no key or ignore entry can say\n"
      "#   deep/a/b/c/d/e/f/g/h/.gitignore, line 2, `!keep`: a negation, which no key or ignore "
      "entry can say\n",
      tail);
  // "!keep" takes back no folder named "out".
  EXPECT_NE(std::string::npos,
            config.find("\n  '**/a\tb': {}\n  'deep/a/b/c/d/e/f/g/h/**/out': {}\n"))
      << config;
  EXPECT_EQ(std::string::npos, config.find("linked")) << config;
  EXPECT_EQ(5u, inferred.value().notCarried);
  expectCountsAddUp(env, config);
}

// A generated .gitignore that leaves out all but a list of names takes a
// comment line per reason, not one per negation.
TEST(InitTest, GroupsManyGitignoreLinesOfOneReason) {
  MemoryEnv env;
  env.add({"lib/index.js", "test/index.js"});
  env.addFile("pkg/.gitignore", "# generated\n/*\n!/lib/\n!/test/\n!/bin/\n!/docs/\n\n!/map.js\n");
  Result<Inference> inferred = inferConfig(env);
  ASSERT_TRUE(inferred.ok()) << inferred.status().message();
  const std::string& config = inferred.value().config;
  EXPECT_NE(std::string::npos,
            config.find("#   pkg/.gitignore, line 2, `/*`: it may name files, which only an entry "
                        "of their own paths leaves out\n"
                        "#   pkg/.gitignore, 5 lines (3-6, 8): a negation, which no key or ignore "
                        "entry can say\n"))
      << config;
  EXPECT_EQ(6u, inferred.value().notCarried);
}

// Names go into the configuration escaped where a terminal would take
// them for controls; a path to leave out that no entry can hold stays in,
// and a folder that no key can hold follows the key above.
TEST(InitTest, NamesThatCantBeWrittenStayOut) {
  MemoryEnv env;
  env.add(joined({{"ok/a-b.js", "bad\x1b[2J/c.js",
                   "bi\xe2\x80\xae"
                   "di/d.js",
                   "in\xffvalid.js", "ok/in\xffvalid/X_Y.js", "ok/t\tb/Y_Z.js"},
                  numbered("ok/user-list-", 30, ".js"),
                  numbered("ok/l\xe2\x80\xa8m/user_list_", 9, ".js")}));
  const char kIgnored[] = "bad\x1b[2J/\0ok/in\xffvalid/\0ok/t\tb/\0";
  env.setProgram("git", ProgramOutput{0, std::string(kIgnored, sizeof kIgnored - 1)});
  Result<Inference> inferred = inferConfig(env);
  ASSERT_TRUE(inferred.ok());
  const std::string& text = inferred.value().config;
  EXPECT_EQ(1u, inferred.value().unwritableIgnores);
  EXPECT_EQ(1u, inferred.value().unkeyableFolders);
  EXPECT_NE(std::string::npos, text.find("ignore:\n  - .git\n  - \"bad\\x1B[2J\"\n  - 'ok/t\tb'\n"))
      << text;
  EXPECT_EQ(std::string::npos, text.find('\x1b'));
  EXPECT_EQ(std::string::npos, text.find("\xe2\x80\xae"));
  EXPECT_EQ(std::string::npos, text.find('\xff'));
  expectCountsAddUp(env, text);
}

TEST(InitTest, WritesTheFileOnceAndReportsTheRun) {
  MemoryEnv env;
  env.add(joined({numbered("src/user-list-", 60, ".js"), {"src/Bad_Name.js"}}));
  Result<std::string> printed = runInit(env, ".quorvel.yml");
  ASSERT_TRUE(printed.ok()) << printed.status().message();
  Result<std::string> written = env.readFile(".quorvel.yml");
  ASSERT_TRUE(written.ok());
  const std::string& out = printed.value();
  EXPECT_EQ(0u, out.find("Wrote .quorvel.yml:\n\n" + written.value() + "\n")) << out;
  EXPECT_NE(std::string::npos,
            out.find("A run with it reports 1 name now, and exits with status 1:\n"))
      << out;
  EXPECT_NE(std::string::npos,
            out.find(" " + p("./src/Bad_Name.js") + " failed for rules: kebabcase\n"))
      << out;

  // Never over an existing file (a dangling link too), and nothing
  // changes: neither git nor the walk runs for a file that won't be
  // written.
  const std::size_t runs = env.programRuns().size();
  const std::size_t listings = env.listings();
  EXPECT_EQ(2u * 2u, listings);  // "." and "src", by the inference and by the run.
  Result<std::string> again = runInit(env, ".quorvel.yml");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ("create .quorvel.yml: File exists", again.status().message());
  EXPECT_EQ(written.value(), env.readFile(".quorvel.yml").value());
  EXPECT_EQ(runs, env.programRuns().size());
  EXPECT_EQ(listings, env.listings());
  MemoryEnv linked;
  linked.add({"src/a-b.js", ".quorvel.yml -> nowhere.yml"});
  again = runInit(linked, ".quorvel.yml");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ("create .quorvel.yml: File exists", again.status().message());
  EXPECT_EQ(0u, linked.programRuns().size());
  EXPECT_EQ(0u, linked.listings());

  MemoryEnv clean;
  clean.add({"src/a-b.js"});
  printed = runInit(clean, ".quorvel.yml");
  ASSERT_TRUE(printed.ok());
  EXPECT_NE(std::string::npos,
            printed.value().find("A run with it reports no name now, and exits with status 0.\n"));
}

}  // namespace
}  // namespace quorvel
