// A whole run of the linter on the working directory with the configuration
// of bench/quorvel.yml built in: the build embeds the file's text, which is
// decoded as the binary decodes .quorvel.yml, so that the run is the
// binary's own without opening and reading a file. It reports and exits
// like the real binary.
//
//   cd TREE && quorvel_linter_bench
#include <string>

#include "bench_config.h"
#include "config.h"
#include "error.h"
#include "linter.h"
#include "log.h"
#include "os.h"

namespace quorvel {
namespace {

int run() {
  std::string bytes = kBenchConfig;
  normalizeConfig(bytes.data(), bytes.size(), kUnixSeparator, kSeparator);
  Config config;
  if (Status s = decodeConfig(bytes, config); !s.ok()) logFatal(s.message());
  Linter linter;
  if (Status s = linter.Run(config); !s.ok()) logFatal(s.message());
  const auto& errors = linter.getErrors();
  ReportFormatter report;
  LogBatch lines;
  for (const auto& error : errors) lines.add(report.line(*error));
  lines.flush();
  return errors.empty() ? 0 : 1;
}

}  // namespace
}  // namespace quorvel

int main() { return quorvel::run(); }
