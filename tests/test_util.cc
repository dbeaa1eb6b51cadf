#include "test_util.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#ifdef __linux__
#include <sched.h>
#endif
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "env.h"
#include "error.h"
#include "index.h"
#include "linter.h"
#include "name_list.h"
#include "os.h"

namespace quorvel {
namespace {

// Compares text from `at` on with the shape, where "d" takes any digit and every other character
// stands for itself. Text that ends before the shape does is no stamp.
bool isStamp(const std::string& text, std::size_t at) {
  static const char kShape[] = "dddd/dd/dd dd:dd:dd ";
  for (std::size_t i = 0; kShape[i] != '\0'; ++i) {
    if (at + i >= text.size()) return false;
    const char c = text[at + i];
    // The cast matters because isdigit is undefined for negative values, which bytes of UTF-8
    // names can be where char is signed.
    if (kShape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(c)) : c != kShape[i]) {
      return false;
    }
  }
  return true;
}

// `path` as the host's path: its bytes are UTF-8 on every host.
std::filesystem::path hostPath(const std::string& path) {
  // A path built from char8_t is read as UTF-8, whereas one built from plain char would take the
  // narrow encoding of a Windows host.
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(path.data()), path.size()));
}

}  // namespace

#ifdef _WIN32
ScopedTempDir::ScopedTempDir() {
  namespace fs = std::filesystem;
  const fs::path base = fs::temp_directory_path();
  for (unsigned attempt = 0;; ++attempt) {
    const fs::path candidate =
        base / ("quorvel-test-" + std::to_string(std::random_device()()) + std::to_string(attempt));
    // A false result means that the folder already exists, so the loop tries another name; other
    // errors throw.
    if (fs::create_directory(candidate)) {
      path_ = candidate.generic_string();
      return;
    }
  }
}

ScopedTempDir::~ScopedTempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
  if (ec) std::fprintf(stderr, "could not remove %s\n", path_.c_str());
}
#else
ScopedTempDir::ScopedTempDir() {
  const char* tmp = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp. mkdtemp overwrites the six X in place, so
  // `pattern` holds the real path afterwards.
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quorvel-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScopedTempDir::~ScopedTempDir() {
  // chmod and rm walk with directory descriptors, so that trees deeper than
  // PATH_MAX and directories without permissions go too. The path comes from
  // mkdtemp and holds no quote.
  const std::string command = "chmod -R u+rwx '" + path_ + "' 2>/dev/null; rm -rf '" + path_ + "'";
  if (std::system(command.c_str()) != 0)
    std::fprintf(stderr, "could not remove %s\n", path_.c_str());
}
#endif

std::string ScopedTempDir::join(const std::string& relative) const {
  return path_ + "/" + relative;
}

void writeFile(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(hostPath(path).parent_path());
  // Binary mode keeps "\n" from becoming "\r\n" on Windows.
  std::ofstream out(hostPath(path), std::ios::binary);
  out << content;
}

// An entry "a/l -> ../b" makes the link a/l with the target ../b as written, "a/" makes a folder,
// and anything else an empty file. The arrow is looked for first, so "l -> d/" is a link too.
void writeTree(const std::string& root, const std::vector<std::string>& entries) {
  for (const std::string& entry : entries) {
    const std::size_t arrow = entry.find(" -> ");
    if (arrow != std::string::npos) {
      const std::filesystem::path link = hostPath(root + "/" + entry.substr(0, arrow));
      std::filesystem::create_directories(link.parent_path());
      std::filesystem::create_symlink(hostPath(entry.substr(arrow + 4)), link);
    } else if (!entry.empty() && entry.back() == '/') {
      std::filesystem::create_directories(hostPath(root + "/" + entry));
    } else {
      writeFile(root + "/" + entry, "");
    }
  }
}

#ifndef _WIN32
// Works relative to the descriptor of the current folder, so the depth is not bound by PATH_MAX.
// `at` is called for depth 0 up to and including chain.size(): a chain of two names asks for three
// sets of entries. Parents inside an entry are not created, and an entry must not take the name of
// the next chain folder, or mkdirat fails.
void writeChain(const std::string& root, const std::vector<std::string>& chain,
                const std::function<std::vector<std::string>(std::size_t depth)>& at) {
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << root;
  for (std::size_t depth = 0;; ++depth) {
    for (const std::string& entry : at(depth)) {
      const std::size_t arrow = entry.find(" -> ");
      bool made;
      if (arrow != std::string::npos) {
        made = ::symlinkat(entry.c_str() + arrow + 4, fd, entry.substr(0, arrow).c_str()) == 0;
      } else if (!entry.empty() && entry.back() == '/') {
        made = ::mkdirat(fd, entry.substr(0, entry.size() - 1).c_str(), 0755) == 0;
      } else {
        const int file = ::openat(fd, entry.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        made = file >= 0;
        if (made) ::close(file);
      }
      // ASSERT_TRUE returns from the function on failure, so the descriptor must be closed before
      // it.
      if (!made) ::close(fd);
      ASSERT_TRUE(made) << entry << " at depth " << depth;
    }
    if (depth == chain.size()) break;
    const char* name = chain[depth].c_str();
    const int next = ::mkdirat(fd, name, 0755) == 0
                         ? ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                         : -1;
    ::close(fd);
    fd = next;
    ASSERT_GE(fd, 0) << chain[depth] << " at depth " << depth;
  }
  ::close(fd);
}
#endif

std::string p(std::string path) {
  for (char& c : path) {
    if (c == '/') c = kSeparator;
  }
  return path;
}

bool listDir(Env& env, const std::string& path, NameList* names, FileId* id) {
  names->clear();
  const Dir dir = env.openDir(kWorkingDir, path.c_str(), true);
  if (!dir.valid()) return false;
  const bool ok = env.identify(dir, id) && env.readNames(dir, names);
  env.closeDir(dir);
  if (!ok) return false;
  names->sort();
  return true;
}

#ifdef __linux__
ScopedAffinity::ScopedAffinity(unsigned count) : saved_(sizeof(cpu_set_t)) {
  auto* saved = reinterpret_cast<cpu_set_t*>(saved_.data());
  if (::sched_getaffinity(0, sizeof(cpu_set_t), saved) != 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  unsigned taken = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
    if (CPU_ISSET(cpu, saved)) {
      CPU_SET(cpu, &set);
      ++taken;
    }
  }
  pinned_ = taken == count && ::sched_setaffinity(0, sizeof set, &set) == 0;
}

ScopedAffinity::~ScopedAffinity() {
  if (pinned_) {
    ::sched_setaffinity(0, sizeof(cpu_set_t), reinterpret_cast<cpu_set_t*>(saved_.data()));
  }
}
#endif

// The old folder is saved before the change. The working folder belongs to the whole process, so
// nested instances must end in reverse order.
InDir::InDir(const std::string& dir) : previous_(std::filesystem::current_path().string()) {
  std::filesystem::current_path(dir);
}

InDir::~InDir() { std::filesystem::current_path(previous_); }

void expectVerdicts(Rule& rule, const std::vector<VerdictCase>& cases) {
  for (const VerdictCase& c : cases) {
    Result<bool> got = rule.Validate(c.name);
    // An error ends the table here, since there is no verdict to read; a wrong verdict lets the
    // later cases run.
    ASSERT_TRUE(got.ok()) << c.name;
    EXPECT_EQ(c.want, got.value()) << c.name;
  }
}

// Takes the entries by value so that each child node can be moved. Repeated keys are not checked
// for.
Node mapNode(std::vector<std::pair<std::string, Node>> entries) {
  auto map = std::make_shared<ls>();
  for (auto& [key, value] : entries) map->push_back(MapEntry{textNode(key), std::move(value)});
  Node node;
  node.kind = NodeKind::kMap;
  node.map = std::move(map);
  return node;
}

// Writes nested nodes recursively, so a map of a to the list x, y becomes {a=[x, y]}.
std::string showNode(const Node& node) {
  switch (node.kind) {
    case NodeKind::kMap: {
      std::string out = "{";
      for (const MapEntry& entry : *node.map) {
        if (out.size() > 1) out += ", ";
        out += showNode(entry.key) + "=" + showNode(entry.value);
      }
      return out + "}";
    }
    case NodeKind::kList: {
      std::string out = "[";
      for (const Node& item : *node.list) {
        if (out.size() > 1) out += ", ";
        out += showNode(item);
      }
      return out + "]";
    }
    default:
      return node.text;
  }
}

Node failing(const std::string& tag) { return textNode("regex:a^" + tag); }

Status validateDir(Linter& linter, const Index& index, std::string_view path) {
  return linter.validateDir(getConfig(index, path), baseName(path), path);
}

Status validateFile(Linter& linter, const Index& index, std::string_view path) {
  return linter.validateFile(getConfig(index, path), baseName(path), path);
}

std::vector<std::string> report(const Linter& linter) {
  std::vector<std::string> lines;
  for (const auto& error : linter.getErrors()) lines.push_back(reportLine(*error));
  return lines;
}

std::vector<std::string> hostLines(std::vector<std::string> lines) {
  for (std::string& line : lines) line = p(std::move(line));
  return lines;
}

std::string stripTimestamps(const std::string& text) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    std::size_t from = at;
    // The shape is 20 characters long and holds no line break, so a match lies within this line
    // and `from` cannot pass `end`.
    if (isStamp(text, at)) from += 20;
    out.append(text, from, end - from);
    at = end;
  }
  return out;
}

std::vector<Recipe> readRecipes(const std::string& examples) {
  static constexpr std::string_view kMask = "YYYY/MM/DD hh:mm:ss ";
  std::vector<Recipe> recipes;
  for (const auto& entry : std::filesystem::directory_iterator(hostPath(examples))) {
    if (!entry.is_directory()) continue;
    Recipe recipe{entry.path().filename().string(), entry.path().string(), ""};
    const std::filesystem::path report = entry.path() / "expected-report";
    if (!std::filesystem::exists(entry.path() / ".quorvel.yml") ||
        !std::filesystem::exists(report)) {
      ADD_FAILURE() << recipe.dir << " lacks .quorvel.yml or expected-report";
      continue;
    }
    std::ifstream in(report, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::istringstream lines(text.str());
    for (std::string line; std::getline(lines, line);) {
      if (line.compare(0, kMask.size(), kMask) == 0) line.erase(0, kMask.size());
      recipe.expected += line + "\n";
    }
    recipes.push_back(std::move(recipe));
  }
  return recipes;
}

const std::vector<std::vector<std::string>>& ignoreListCases() {
  static const std::vector<std::vector<std::string>> kLists = {
      {},
      {"src/legacy", "./lib/x.js", "vendor", "docs/deep/b.md"},
      {"."},
      {"./."},
      {""},
      {"./"},
      {"./src", "lib/sub/x.js", "srcx/", "/docs", "x.js"},
      {"src/a/c", "src/a/c/d.js", "./vendor/p", "notes.dir", ".eslintrc"},
      {"src/a/c/d.js", "src/a", "*.log", "src/legacy/y"},
      {"lib/sub/", "./docs/deep", "./", "."},
  };
  return kLists;
}

}  // namespace quorvel
