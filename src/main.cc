// The entry point: reads ".quorvel.yml" from the working directory, lints
// the tree below it, reports every failing name on standard error and exits
// with 0 (all names passed) or 1 (a name failed, or a fatal error).
// "--version" or "--help" as the one argument prints on standard output
// instead, "--init" writes a first configuration (init.h), and "--explain"
// explains the configuration and the failing names there (explain.h); any
// other command line is ignored.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "config.h"
#include "env.h"
#include "error.h"
#include "explain.h"
#include "init.h"
#include "linter.h"
#include "log.h"
#include "os.h"
#include "rule.h"

namespace quorvel {
namespace {

// Called by operator new on any thread when memory runs out: the run ends
// with the one line "out of memory" and status 1. The line is made without
// the heap. The first thread to get here writes it; any other waits for the
// end.
void outOfMemory() {
  static std::atomic<bool> ending{false};
  if (ending.exchange(true)) {
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  logFatalWithoutMemory(kOutOfMemory);
}

// Installed before the program's other static objects are made (the
// registry of rules among them), so that memory running out even then ends
// with the one line.
struct OutOfMemoryHandler {
  OutOfMemoryHandler() { std::set_new_handler(outOfMemory); }
};
__attribute__((init_priority(101))) const OutOfMemoryHandler outOfMemoryHandler;

constexpr const char kVersionText[] = "quorvel " QUORVEL_VERSION "\n";
constexpr auto kHelpText = joinTexts(
    "Usage: quorvel\n"
    "       quorvel --init\n"
    "       quorvel --explain [PATH...]\n"
    "       quorvel --version | --help\n"
    "\n"
    "Checks the names of the files and directories below the working directory\n"
    "against the naming rules in ",
    kConfigFileName,
    ", read from the working directory.\n"
    "Each failing name is reported on standard error, one timestamped line each.\n"
    "Other arguments are ignored: the whole tree is always checked.\n"
    "\n"
    "--init writes a first ",
    kConfigFileName,
    ", inferred from the names of the tree below\n"
    "the working directory (never replacing one), prints it and what a run with it\n"
    "reports now; its status is 0 when the file was written, 1 on an error.\n"
    "\n"
    "--explain prints on standard output what the configuration does to this\n"
    "tree: its mistakes (keys and entries that check nothing, or less or more\n"
    "than meant) at their line and column in ",
    kConfigFileName,
    ", with what to write\n"
    "instead, and every failing name with the key, the ending and the rules\n"
    "that judged it. It exits with 1 when it found anything.\n"
    "\n"
    "--explain PATH... tells for each path, one line each, whether and how a run\n"
    "judges it: the key, the ending, the name and the rules with their places, and\n"
    "whether it passes; or why it is not judged (the ignore entry, no ending, a key\n"
    "with no rules). It reads only the folders on the way to the paths, and exits\n"
    "with 1 when one of them fails.\n"
    "\n"
    "Exit status: 0 when every name passes; 1 when a name fails or on an error\n"
    "(the configuration file missing or malformed, an unknown rule or a bad\n"
    "parameter, a file-system error).\n"
    "\n"
    "The configuration, the rules and examples: man quorvel, or README.md in\n"
    "the source tree and in the npm package.\n");

// What the single argument `arg` asks to print, or null when the program
// should lint as if it had no arguments.
const char* flagText(const char* arg) {
  if (std::strcmp(arg, "--version") == 0) return kVersionText;
  if (std::strcmp(arg, "--help") == 0) return kHelpText.data();
  return nullptr;
}

// Plain standard C++, so that every host prints the same way; 1 when the
// text could not be written whole.
int printText(std::string_view text) {
  const bool written =
      std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
  return written ? 0 : 1;
}

// `quorvel --init`: 0 once the file is written and its text printed.
int runInitMain() {
  Result<std::string> printed = runInit(*Env::Default(), kConfigFileName);
  if (!printed.ok()) logFatal(escapeControls(printed.status().message()));
  return printText(printed.value());
}

// The configuration file's text, or the line that the run ends with.
Result<std::string> readConfig() {
  Result<std::string> file = Env::Default()->readFile(kConfigFileName);
  if (!file.ok()) return Status::failure(escapeControls(file.status().message()));
  return file;
}

// Normalizes and decodes the configuration's text `configBytes` into
// `config`, then runs `run` with it; a failure's text is the line that the
// run ends with.
template <typename Run>
Status lint(std::string& configBytes, Config& config, const Run& run) {
  normalizeConfig(configBytes.data(), configBytes.size(), kUnixSeparator, kSeparator);
  // The decoder escapes the outside text in its messages itself: its list
  // of type errors has line feeds of its own.
  if (Status s = decodeConfig(configBytes, config); !s.ok()) return s;
  if (Status s = run(); !s.ok()) return Status::failure(escapeControls(s.message()));
  return Status();
}

// "--explain": what it found goes to standard output; a run that can't
// finish ends with the same line as a plain run, after the configuration's
// mistakes that its text shows.
//
// With `paths` ("--explain PATH..."), it tells for each path how the run
// judges it instead; the configuration's mistakes are told only where the
// run can't get that far.
int runExplain(Config& config, Linter& linter, const std::vector<std::string>& paths) {
  Env& env = *Env::Default();
  Result<std::string> file = readConfig();
  if (!file.ok()) {
    if (!env.statPath(kConfigFileName, false).ok()) (void)printText(noConfigText(kConfigFileName));
    logFatal(file.status().message());
  }
  Explanation explanation(env, kConfigFileName);
  explanation.checkText(file.value());
  if (!paths.empty()) {
    const Status s =
        lint(file.value(), config, [&] { return explanation.explainPaths(config, linter, paths); });
    if (!s.ok()) {
      (void)printText(explanation.text(false));
      logFatal(s.message());
    }
    return printText(explanation.answers()) != 0 || explanation.anyPathFailed() ? 1 : 0;
  }
  const Status s =
      lint(file.value(), config, [&] { return explanation.explainTree(config, linter); });
  const int printed = printText(explanation.text(s.ok()));
  if (!s.ok()) logFatal(s.message());
  return printed != 0 || explanation.foundAnything() ? 1 : 0;
}

int runMain(Config& config, Linter& linter) {
  Result<std::string> file = readConfig();
  if (!file.ok()) logFatal(file.status().message());
  if (Status s = lint(file.value(), config, [&] { return linter.Run(config); }); !s.ok()) {
    logFatal(s.message());
  }

  const auto& errors = linter.getErrors();
  if (errors.empty()) return 0;
  ReportFormatter report;
  LogBatch lines;
  for (const auto& error : errors) lines.add(report.line(*error));
  lines.flush();
  return 1;
}

}  // namespace
}  // namespace quorvel

int main(int argc, char** argv) {
  // The modes that act only as the single argument, and "--explain" first
  // with paths after it; anything else lints.
  const char* mode = "";
  std::vector<std::string> paths;
  if (argc == 2) {
    if (const char* text = quorvel::flagText(argv[1])) return quorvel::printText(text);
    mode = argv[1];
  } else if (argc > 2 && std::strcmp(argv[1], "--explain") == 0) {
    mode = argv[1];
    paths.assign(argv + 2, argv + argc);
  }
  // The host and the time zone are set up now, while there is memory:
  // running out later must not need any to say so.
  quorvel::Env* env = quorvel::Env::Default();
  (void)env->localTime(env->now());
  try {
    if (std::strcmp(mode, "--init") == 0) std::_Exit(quorvel::runInitMain());
    // The configuration, the index and the recorded failures live until the
    // process ends; ending it at once after the report spares taking them
    // apart. Every line is written by then: logging uses no buffered stream.
    auto* config = new quorvel::Config;
    auto* linter = new quorvel::Linter;
    std::_Exit(std::strcmp(mode, "--explain") == 0 ? quorvel::runExplain(*config, *linter, paths)
                                                   : quorvel::runMain(*config, *linter));
  } catch (const std::bad_alloc&) {
    // A size that no allocation can have (std::bad_array_new_length).
    quorvel::outOfMemory();
  }
}
