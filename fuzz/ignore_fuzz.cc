// Checks the ignore test two ways against a plain transcription of its
// definition: shouldIgnore, asked of any path, and the walk's reading of
// the set (WalkIgnore), which decides once per directory on the way down
// and looks entries up only below a directory that holds ignored entries.
// Every line but the last is an entry; the last line is the walked path,
// whose "/" is the separator (the walk's paths have no empty, "." or ".."
// component; another path is asked of shouldIgnore alone).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "config.h"
#include "ignore.h"
#include "os.h"

namespace {

// An entry equals the path or one of its leading runs of whole components
// (the empty run included), with or without "./" in front.
bool reference(const quorvel::IgnoreIndex& set, const std::string& path) {
  const std::string prefix = std::string(".") + quorvel::kSeparator;
  std::vector<std::string> components;
  std::size_t start = 0;
  for (;;) {
    const std::size_t sep = path.find(quorvel::kSeparator, start);
    // On the last component sep is npos, and substr clamps the huge length to the rest of the
    // path.
    components.push_back(path.substr(start, sep - start));
    if (sep == std::string::npos) break;
    start = sep + 1;
  }
  if (set.count(path) || set.count(prefix + path)) return true;
  // For "a/b/c" the runs are "", "a" and "a/b"; the empty one means that an empty entry ignores
  // every path.
  for (std::size_t i = 0; i < components.size(); ++i) {
    std::string run;
    for (std::size_t j = 0; j < i; ++j) {
      if (j > 0) run += quorvel::kSeparator;
      run += components[j];
    }
    if (set.count(run) || set.count(prefix + run)) return true;
  }
  return false;
}

// What the walk makes of `components` below the root "." as the linter
// walks: a directory on the way whose entries it passes over hides the
// path; else the path is ignored when its directory holds ignored entries
// and it is one of them.
bool walkIgnored(const quorvel::WalkIgnore& ignore, const std::vector<std::string>& components) {
  if (ignore.skipsEntries(quorvel::kRootPath)) return true;
  std::string dir(quorvel::kRootPath);
  std::string path;
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (i > 0) path += quorvel::kSeparator;
    path += components[i];
    const bool last = i + 1 == components.size();
    if (ignore.holdsIgnoredEntries(dir) && ignore.ignored(path)) return true;
    if (!last && ignore.skipsEntries(path)) return true;
    dir = path;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  quorvel::Config config;
  std::size_t start = 0;
  std::size_t newline;
  while ((newline = input.find('\n', start)) != std::string::npos) {
    config.Ignore.push_back(input.substr(start, newline - start));
    start = newline + 1;
  }
  std::string path = input.substr(start);
  for (char& c : path) {
    if (c == '/') c = quorvel::kSeparator;
  }
  const quorvel::IgnoreIndex set = config.getIgnoreIndex();
  const bool expected = reference(set, path);
  if (quorvel::shouldIgnore(set, path) != expected) {
    std::fprintf(stderr, "shouldIgnore differs for [%s]\n", path.c_str());
    std::abort();
  }

  const quorvel::WalkIgnore ignore(set, quorvel::kRootPath);
  if (ignore.rootIgnored() != quorvel::shouldIgnore(set, quorvel::kRootPath)) {
    std::fprintf(stderr, "the root's verdict differs\n");
    std::abort();
  }
  if (path == quorvel::kRootPath) return 0;
  std::vector<std::string> components;
  for (std::size_t from = 0;;) {
    const std::size_t sep = path.find(quorvel::kSeparator, from);
    components.push_back(path.substr(from, sep - from));
    if (sep == std::string::npos) break;
    from = sep + 1;
  }
  for (const std::string& component : components) {
    if (component.empty() || component == "." || component == "..") return 0;
  }
  if (walkIgnored(ignore, components) != expected) {
    std::fprintf(stderr, "the walk's verdict differs for [%s]: shouldIgnore says %d\n",
                 path.c_str(), expected);
    std::abort();
  }
  return 0;
}
