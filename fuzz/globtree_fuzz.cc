// Matches whole pattern keys on small trees in memory, with links, three
// ways (the expansion before the walk, the walk's matching, and a plain
// reference that spells out every group), which must agree.
//
// Input: a byte n, then n pairs of bytes that each add an entry to the
// tree (its parent among the directories made so far, its name, and
// whether it is a directory, a file or a link, with the link's target),
// then the key, printable ASCII of at most 48 bytes, as configured (the
// leading "./" is added).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "glob_reference.h"
#include "memory_env.h"

namespace {

constexpr std::size_t kMaxEntries = 16;
constexpr std::size_t kMaxKey = 48;
constexpr std::size_t kMaxPatterns = 64;

const char* const kNames[] = {"a", "b", "ab", "ba", "x", "c.d", "*", "a,b", "]", "[", "{a", "b}"};
const char* const kTargets[] = {".",   "..", "a", "../a",  "nowhere",
                                "b/a", "/a", "x", "../..", "a/b"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t entries = data[0] % (kMaxEntries + 1);
  if (size < 1 + 2 * entries) return 0;
  const std::string key(reinterpret_cast<const char*>(data) + 1 + 2 * entries,
                        size - 1 - 2 * entries);
  if (key.size() > kMaxKey) return 0;
  for (const char c : key) {
    if (c < 0x20 || c > 0x7e) return 0;
  }
  quorvel::MemoryEnv env;
  std::vector<std::string> dirs = {""};
  for (std::size_t i = 0; i < entries; ++i) {
    const std::uint8_t a = data[1 + 2 * i];
    const std::uint8_t b = data[2 + 2 * i];
    const std::string& parent = dirs[a % dirs.size()];
    const std::string path = parent + kNames[(a >> 3) % std::size(kNames)];
    try {
      switch (b % 4) {
        case 0:
        case 1:
          if (std::count(path.begin(), path.end(), '/') < 4) {
            env.addDir(path);
            dirs.push_back(path + "/");
          }
          break;
        case 2:
          env.addFile(path);
          break;
        default:
          env.addLink(path, kTargets[(b >> 2) % std::size(kTargets)]);
      }
    } catch (const std::invalid_argument&) {
      // The name is taken.
    }
  }
  const std::string differs = quorvel::disagreement("./" + key, env, kMaxPatterns);
  if (!differs.empty()) {
    std::fprintf(stderr, "%s\n", differs.c_str());
    std::abort();
  }
  return 0;
}
