// Whole runs on trees in memory: a tree with links, and a configuration,
// both decoded from the input. The linter must give the same outcome with
// the glob keys matched during the walk and expanded before it;
// `--explain` must finish on the configuration; and `--init` must write a
// configuration that reads back, whose comments count exactly the names
// that a run with it reports (each key's "# P of T names" fails T - P);
// `--explain PATH` must fail each of the first names that the run reports;
// with the flag kExplainInit, `--explain` runs on that one too.
//
// Input: a byte of flags, a byte n, then n triples of bytes that each add
// an entry to the tree (its parent among the directories made so far, its
// name, and whether it is a directory, a file or a link, with the link's
// target; the high bit has git ignore it, where git answers). The rest is
// the configuration: with the flag kRawConfig, its text as it is; else
// pairs of bytes, each a key of "ls", a key nested in the last one, an
// ending with its rule list in the last key, or an ignore entry.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "config.h"
#include "error.h"
#include "explain.h"
#include "init.h"
#include "linter.h"
#include "memory_env.h"
#include "os.h"

namespace {

using quorvel::Status;

constexpr std::uint8_t kListsNoKinds = 1;
constexpr std::uint8_t kGitAnswers = 2;
constexpr std::uint8_t kRawConfig = 4;
constexpr std::uint8_t kExplainInit = 8;

constexpr std::size_t kMaxEntries = 24;
constexpr std::size_t kMaxDepth = 5;
constexpr std::size_t kMaxConfig = 512;
constexpr const char* kConfigName = ".quorvel.yml";

const std::string kLongName(250, 'n');
const std::string kNames[] = {"a",
                              "b",
                              "ab",
                              "x",
                              "c.d",
                              "src",
                              "lib",
                              "MyApp",
                              "foo.bar",
                              "baz.qux",
                              "index.js",
                              "a.js",
                              "Bad_Name.js",
                              "my-file.js",
                              "myFile.ts",
                              "x.test.ts",
                              "README.md",
                              "CMakeLists.txt",
                              "__init__.py",
                              ".github",
                              ".js",
                              ".dir",
                              "node_modules",
                              "build",
                              "tab\there",
                              "line\xe2\x80\xa8sep",
                              "para\xe2\x80\xa9sep",
                              "non\xef\xbf\xbe",
                              "\xef\xbf\xbf",
                              "bad\x80.js",
                              "e\xcc\x81t\xc3\xa9.md",
                              "\xc3\x9c"
                              "ber.js",
                              "{a",
                              "*",
                              "a,b",
                              "[",
                              "]",
                              "x.yml",
                              "Foo.JS",
                              "rtl\xe2\x80\xaeoff.js",
                              "esc\x1b[1m.md",
                              "yes",
                              "null",
                              ".5",
                              "a:b",
                              "'q'",
                              kLongName,
                              kLongName + ".js",
                              "App.js",
                              "Main.js",
                              "Util.js",
                              "FooBar",
                              "MyLib",
                              "my_file.py",
                              "b.js",
                              "c.js"};
const char* const kTargets[] = {".",  "..", "a",     "../a", "nowhere", "b/a",
                                "/a", "x",  "../..", "a/b",  "src",     "../src/lib"};

// Configuration pieces.
const char* const kKeys[] = {
    "src",         "lib",       "a",      "a/b",    "MyApp",   "src/lib",       "'*'",
    "'**'",        "'*/a'",     "'a/*'",  "'**/b'", "'{a,b}'", "'{x,}/a*'",     "'{}/a*'",
    "a/**/b",      "'**/c.d'",  "'[ab]'", "'ab/['", "'*.js'",  "'{src,lib}/*'", "node_modules",
    "'.js'",       "\"a\\tb\"", "'./a'",  "../a",   "a/..",    "./src",         "'{a/..}/*'",
    "'x//a'",      "'[!a]*'",   "'a\\*'", "''",     "*/a",     "'src/**'",      "'*/*/**/c.d/['",
    "'{apps,}/*'", "'a/{b,}'",  "'**/*'"};
const char* const kEndings[] = {".dir", ".js",  ".ts", ".md",       ".d",   ".test.ts",
                                ".yml", ".txt", ".py", ".JS",       ".bar", "'.*'",
                                ".qux", "'.'",  ".",   ".e\xcc\x81"};
const char* const kRuleLists[] = {"kebabcase",
                                  "snakecase",
                                  "camelcase | pascalcase",
                                  "pascalcase",
                                  "lowercase",
                                  "pointcase",
                                  "'regex:[a-z]+'",
                                  "'regex:a^'",
                                  "kebab-case | 'regex:[A-Z][A-Za-z]*'",
                                  "'regex:('",
                                  "unknownrule",
                                  "'regex:'",
                                  "''",
                                  "camelCase",
                                  "point.case | snake_case",
                                  "'regex:(?i)bad_name'"};
const char* const kIgnores[] = {
    "node_modules", "a",    "./a",  "a/b",  "ab",    ".git",           "''",   ".", "'*.js'",
    "x/..",         "../a", "src/", "'./'", "build", "\"tab\\there\"", "a/b/c"};

template <typename T, std::size_t N>
const T& pick(const T (&table)[N], std::uint8_t byte) {
  return table[byte % N];
}

// The configuration of the pairs in `bytes`.
std::string configText(std::string_view bytes) {
  struct Key {
    std::string text;
    std::vector<std::string> endings;
    std::vector<Key> nested;
  };
  std::vector<Key> top;
  std::vector<std::string> rootEndings;
  std::vector<std::string> ignores;
  std::vector<std::string>* endings = &rootEndings;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto a = static_cast<std::uint8_t>(bytes[i]);
    const auto b = static_cast<std::uint8_t>(bytes[i + 1]);
    switch (a % 4) {
      case 0:
        top.push_back(Key{pick(kKeys, b), {}, {}});
        endings = &top.back().endings;
        break;
      case 1:
        if (top.empty()) break;
        top.back().nested.push_back(Key{pick(kKeys, b), {}, {}});
        endings = &top.back().nested.back().endings;
        break;
      case 2:
        endings->push_back(std::string(pick(kEndings, a >> 2)) + ": " + pick(kRuleLists, b));
        break;
      default:
        ignores.push_back(pick(kIgnores, b));
    }
  }
  std::string text = "ls:\n";
  for (const std::string& ending : rootEndings) text += "  " + ending + "\n";
  for (const Key& key : top) {
    text += "  " + key.text + ":";
    if (key.endings.empty() && key.nested.empty()) text += " {}";
    text += "\n";
    for (const std::string& ending : key.endings) text += "    " + ending + "\n";
    for (const Key& inner : key.nested) {
      text += "    " + inner.text + ":" + (inner.endings.empty() ? " {}" : "") + "\n";
      for (const std::string& ending : inner.endings) text += "      " + ending + "\n";
    }
  }
  if (!ignores.empty()) {
    text += "ignore:\n";
    for (const std::string& entry : ignores) text += "  - " + entry + "\n";
  }
  return text;
}

[[noreturn]] void fail(const std::string& what, const std::string& detail) {
  std::fprintf(stderr, "%s\n%s\n", what.c_str(), detail.c_str());
  std::abort();
}

// The error of a run of `linter` that ended with `s`, or its report.
std::string outcome(const quorvel::Linter& linter, const Status& s) {
  if (!s.ok()) return "error: " + s.message();
  std::string report;
  quorvel::ReportFormatter formatter;
  for (const auto& error : linter.getErrors()) {
    report += formatter.line(*error);
    report += '\n';
  }
  return report;
}

// "--explain PATH..." for the names that the run `linter` reported (the
// first few), each asked alone: each must fail there too.
void explainPaths(quorvel::Env& env, const quorvel::Config& config, const quorvel::Linter& linter) {
  const auto& errors = linter.getErrors();
  for (std::size_t i = 0; i < errors.size() && i < 4; ++i) {
    const std::string path = errors[i]->Path.substr(2);
    quorvel::Explanation explanation(env, kConfigName);
    quorvel::Linter asked(&env);
    const Status s = explanation.explainPaths(config, asked, {path});
    if (!s.ok() || !explanation.anyPathFailed()) {
      fail("--explain PATH differs from the run on " + errors[i]->Path,
           s.ok() ? explanation.answers() : s.message());
    }
  }
}

// What main's "--explain" does with the configuration `text`, on `env`;
// with `bothRoutes`, the linter's outcome is held to the one it gives with
// the glob keys expanded before the walk.
void explain(quorvel::Env& env, const std::string& text, bool bothRoutes) {
  quorvel::Explanation explanation(env, kConfigName);
  explanation.checkText(text);
  std::string bytes = text;
  quorvel::normalizeConfig(bytes.data(), bytes.size(), quorvel::kUnixSeparator,
                           quorvel::kSeparator);
  quorvel::Config config;
  Status s = quorvel::decodeConfig(bytes, config);
  if (s.ok()) {
    quorvel::Linter linter(&env);
    // The explanation runs the linter and explains from the same walk.
    s = explanation.explainTree(config, linter);
    if (s.ok()) explainPaths(env, config, linter);
    if (bothRoutes) {
      quorvel::Linter before(&env);
      before.globsDuringWalk = false;
      const Status expandedStatus = before.Run(config);
      const std::string expanded = outcome(before, expandedStatus);
      const std::string during = outcome(linter, s);
      if (expanded != during) {
        fail("the walk's matching differs from the expansion",
             text + "--- expanded:\n" + expanded + "--- during the walk:\n" + during);
      }
    }
  }
  (void)explanation.text(s.ok());
}

// Runs --init on `env` and holds its text to the run's report; with
// `explainToo`, --explain runs on what it wrote.
void init(quorvel::MemoryEnv& env, bool explainToo) {
  const quorvel::Result<std::string> printed = quorvel::runInit(env, kConfigName);
  if (!printed.ok()) {
    const quorvel::Result<quorvel::Inference> inferred = quorvel::inferConfig(env);
    fail("--init failed: " + printed.status().message(),
         inferred.ok() ? inferred.value().config : inferred.status().message());
  }
  const std::string& out = printed.value();
  const quorvel::Result<std::string> written = env.readFile(kConfigName);
  const std::string head = std::string("Wrote ") + kConfigName + ":\n\n";
  if (!written.ok() || out.compare(0, head.size(), head) != 0 ||
      out.compare(head.size(), written.value().size(), written.value()) != 0) {
    fail("--init prints what it did not write", out);
  }
  const std::string& config = written.value();
  // The counts of the keys' comments.
  std::size_t failing = 0;
  for (std::size_t start = 0; start < config.size();) {
    const std::size_t end = config.find('\n', start);
    const std::string line = config.substr(start, end - start);
    start = end + 1;
    const std::size_t comment = line.rfind("  # ");
    unsigned long passing = 0;
    unsigned long total = 0;
    char noun[8] = {};
    if (comment != std::string::npos &&
        std::sscanf(line.c_str() + comment, "  # %lu of %lu %7s", &passing, &total, noun) == 3) {
      if (passing > total) fail("a count passes more names than it has", line);
      failing += total - passing;
    }
  }
  std::size_t reported = 0;
  const std::size_t says = out.find("A run with it reports ");
  if (says == std::string::npos) fail("--init tells no run", out);
  const std::string_view none = "A run with it reports no name now";
  if (out.compare(says, none.size(), none) != 0 &&
      std::sscanf(out.c_str() + says, "A run with it reports %zu", &reported) != 1) {
    fail("--init's count of the run reads no number", out);
  }
  // The lines after the one that counts them.
  const std::size_t lines = static_cast<std::size_t>(std::count(
                                out.begin() + static_cast<std::ptrdiff_t>(says), out.end(), '\n')) -
                            1;
  if (lines != reported) fail("--init counts another number of report lines than it shows", out);
  if (failing != reported) {
    fail("the comments of --init count " + std::to_string(failing) + " failing names, the run " +
             std::to_string(reported),
         out);
  }
  if (explainToo) explain(env, config, false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t flags = data[0];
  const std::size_t entries = data[1] % (kMaxEntries + 1);
  if (size < 2 + 3 * entries) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 2 + 3 * entries,
                              size - 2 - 3 * entries);
  if (rest.size() > kMaxConfig) return 0;

  quorvel::MemoryEnv env;
  env.setListsKinds((flags & kListsNoKinds) == 0);
  std::string gitIgnored;
  std::vector<std::string> dirs = {""};
  for (std::size_t i = 0; i < entries; ++i) {
    const std::uint8_t* entry = data + 2 + 3 * i;
    const std::string& parent = dirs[entry[0] % dirs.size()];
    const std::string path = parent + pick(kNames, entry[1]);
    const std::uint8_t kind = entry[2];
    try {
      switch (kind % 4) {
        case 0:
        case 1:
          if (static_cast<std::size_t>(std::count(path.begin(), path.end(), '/')) < kMaxDepth) {
            env.addDir(path);
            dirs.push_back(path + "/");
            if (kind & 0x80) gitIgnored += path + "/" + '\0';
          }
          break;
        case 2:
          env.addFile(path);
          if (kind & 0x80) gitIgnored += path + '\0';
          break;
        default:
          env.addLink(path, pick(kTargets, (kind >> 2) & 0x1F));  // Judged as a file.
      }
    } catch (const std::invalid_argument&) {
      // The name is taken.
    }
  }
  if (flags & kGitAnswers) env.setProgram("git", quorvel::ProgramOutput{0, gitIgnored});

  explain(env, (flags & kRawConfig) ? std::string(rest) : configText(rest), true);
  init(env, (flags & kExplainInit) != 0);
  return 0;
}
