// Checks the ignore test against a plain transcription of its definition:
// every line but the last is an entry, the last line is the walked path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "config.h"
#include "os.h"

namespace {

// Looks up the whole path first, then each leading run of its components, both bare and with the
// "./" prefix, since the set may hold either form.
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
  // Input ending in a newline leaves an empty path, which is still tested.
  const std::string path = input.substr(start);
  const quorvel::IgnoreIndex set = config.getIgnoreIndex();
  // Both sides share one set, so only the lookup is compared, not how the set is built.
  if (quorvel::shouldIgnore(set, path) != reference(set, path)) std::abort();
  return 0;
}
