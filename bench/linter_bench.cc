// A whole run of the linter on the working directory with the configuration
// of bench/quorvel.yml built in: the build embeds the file's text, which is
// decoded as the binary decodes .quorvel.yml, so that the run is the
// binary's own without opening and reading a file. It reports and exits
// like the real binary. With --stats it also prints on standard output
// what the walk did: the directories read, those read by the listing
// threads and by the walking thread itself, and the threads started.
//
//   cd TREE && quorvel_linter_bench [--stats]
#include <cstdio>
#include <cstring>
#include <string>

#include "bench_config.h"
#include "config.h"
#include "error.h"
#include "linter.h"
#include "log.h"
#include "os.h"
#include "walk.h"

namespace quorvel {
namespace {

int run(bool printStats) {
  std::string bytes = kBenchConfig;
  normalizeConfig(bytes.data(), bytes.size(), kUnixSeparator, kSeparator);
  Config config;
  if (Status s = decodeConfig(bytes, config); !s.ok()) logFatal(s.message());
  Linter linter;
  WalkStats stats;
  if (printStats) linter.walkStats = &stats;
  if (Status s = linter.Run(config); !s.ok()) logFatal(s.message());
  if (printStats) {
    const std::size_t read = stats.dirsRead.load();
    const std::size_t ahead = stats.readAhead.load();
    std::printf(
        "walk: %zu directories read, %zu by %zu listing threads, %zu by the walking thread\n", read,
        ahead, stats.listingThreads.load(), read - ahead);
  }
  const auto& errors = linter.getErrors();
  ReportFormatter report;
  LogBatch lines;
  for (const auto& error : errors) lines.add(report.line(*error));
  lines.flush();
  return errors.empty() ? 0 : 1;
}

}  // namespace
}  // namespace quorvel

int main(int argc, char** argv) {
  return quorvel::run(argc > 1 && std::strcmp(argv[1], "--stats") == 0);
}
