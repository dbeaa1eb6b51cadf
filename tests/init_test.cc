#include "init.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "init_internal.h"
#include "init_test_util.h"
#include "log.h"
#include "memory_env.h"
#include "test_util.h"

namespace quorvel {
namespace {

// `count` files "<prefix>N<suffix>", numbered from 0.
std::vector<std::string> numbered(const std::string& prefix, int count, const std::string& suffix) {
  std::vector<std::string> names;
  // The number goes between the two parts, so numbered("src/userList", 5, "A.js") gives
  // "src/userList0A.js" to "src/userList4A.js", names with an inner capital after the digit too.
  for (int i = 0; i < count; ++i) names.push_back(prefix + std::to_string(i) + suffix);
  return names;
}

// Puts several lists into one, in the order given; nothing is sorted and repeats are not dropped.
std::vector<std::string> joined(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// One tree and the text inferred from it. A path ending in "/" is an empty directory; the parents
// of other paths need no entry of their own. The expected text starts at "ls:", and its spacing,
// quotes and trailing counts all have to match.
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
