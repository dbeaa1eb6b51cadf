// The entry point: reads ".quorvel.yml" from the working directory, lints
// the tree below it, reports every failing name on standard error and exits
// with 0 (all names passed) or 1 (a name failed, or a fatal error).
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>

#include "config.h"
#include "env.h"
#include "linter.h"
#include "log.h"
#include "os.h"
#include "rule.h"

namespace quorvel {
namespace {

constexpr const char* kConfigFileName = ".quorvel.yml";
constexpr const char* kOutOfMemory = "out of memory";

// Memory set aside at the start and given back when an allocation fails,
// so that the line that says so can still be written.
std::atomic<char*> reserve{nullptr};

// Called by operator new on any thread when memory runs out: the run ends
// with one line and status 1. The first thread to get here writes it; any
// other waits for the end. Should even the line fail, the allocation fails.
void outOfMemory() {
  thread_local bool writing = false;
  char* spare = reserve.exchange(nullptr);
  if (spare == nullptr) {
    if (writing) throw std::bad_alloc();
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  writing = true;
  delete[] spare;
  logFatal(kOutOfMemory);
}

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
  quorvel::reserve = new char[64 * 1024];
  std::set_new_handler(quorvel::outOfMemory);
  try {
    // The configuration, the index and the recorded failures live until the
    // process ends; ending it at once after the report spares taking them
    // apart. Every line is written by then: logging uses no buffered stream.
    auto* config = new quorvel::Config;
    auto* linter = new quorvel::Linter;
    std::_Exit(quorvel::runMain(*config, *linter));
  } catch (const std::bad_alloc&) {
    // A size that no allocation can have (std::bad_array_new_length).
    quorvel::outOfMemory();
  }
}
