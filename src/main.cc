// The entry point: reads ".quorvel.yml" from the working directory, lints
// the tree below it, reports every failing name on standard error and exits
// with 0 (all names passed) or 1 (a name failed, or a fatal error).
#include <cstdlib>
#include <string>

#include "config.h"
#include "env.h"
#include "linter.h"
#include "log.h"
#include "os.h"
#include "rule.h"

namespace quorvel {
namespace {

constexpr const char* kConfigFileName = ".quorvel.yml";

int runMain(Config& config, Linter& linter) {
  Result<std::string> file = Env::Default()->readFile(kConfigFileName);
  if (!file.ok()) logFatal(file.status().message());
  std::string& configBytes = file.value();
  normalizeConfig(configBytes.data(), configBytes.size(), kUnixSeparator, kSeparator);
  if (Status s = decodeConfig(configBytes, config); !s.ok()) logFatal(s.message());
  if (Status s = linter.Run(config); !s.ok()) logFatal(s.message());

  const auto& errors = linter.getErrors();
  if (errors.empty()) return 0;
  for (const auto& error : errors) logLine(reportLine(*error));
  return 1;
}

}  // namespace
}  // namespace quorvel

int main() {
  // The configuration, the index and the recorded failures live until the
  // process ends; ending it at once after the report spares taking them
  // apart. Every line is written by then: logging uses no buffered stream.
  auto* config = new quorvel::Config;
  auto* linter = new quorvel::Linter;
  std::_Exit(quorvel::runMain(*config, *linter));
}
