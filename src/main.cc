// The entry point: reads ".quorvel.yml" from the working directory, lints
// the tree below it, reports every failing name on standard error and exits
// with 0 (all names passed) or 1 (a name failed, or a fatal error).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config.h"
#include "linter.h"
#include "log.h"
#include "os.h"
#include "rule.h"

namespace quorvel {
namespace {

constexpr const char* kConfigFileName = ".quorvel.yml";

std::string fileError(const char* operation, int err) {
  return std::string(operation) + " " + kConfigFileName + ": " + std::strerror(err);
}

int runMain(Config& config, Linter& linter) {
  const int fd = ::open(kConfigFileName, O_RDONLY | O_CLOEXEC);
  if (fd < 0) logFatal(fileError("open", errno));
  std::string configBytes;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      logFatal(fileError("read", errno));
    }
    configBytes.append(buffer, static_cast<std::size_t>(n));
  }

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
