// Feeds arbitrary bytes through everything a configuration file goes
// through before the walk: normalization, YAML decoding, index building and
// rule-list parsing, and the ignore set.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config.h"
#include "index.h"
#include "os.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  quorvel::normalizeConfig(bytes.data(), bytes.size(), quorvel::kUnixSeparator, '\\');
  quorvel::Config config;
  if (!quorvel::decodeConfig(bytes, config).ok()) return 0;
  quorvel::Result<quorvel::Index> index = config.getIndex(*config.getLs());
  const quorvel::IgnoreIndex ignoreIndex = config.getIgnoreIndex();
  (void)quorvel::shouldIgnore(ignoreIndex, "src/a.js");
  if (index.ok()) (void)quorvel::getConfig(index.value(), "./src/a.js");
  return 0;
}
