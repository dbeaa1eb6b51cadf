// Micro-benchmarks of the work done per walked entry: each rule's Validate,
// the lookup of the governing rule map (getConfig), the ignore test
// (shouldIgnore), the glob matcher on one component (matchComponent) and one
// step of a "**" pattern matched during the walk (GlobSet::stepMachine).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config.h"
#include "glob.h"
#include "glob_testing.h"
#include "index.h"
#include "os.h"
#include "rule.h"
#include "rule_regex.h"

namespace quorvel {
namespace {

// Names as a front-end tree has them: most pass their rules, some don't.
constexpr std::string_view kNames[] = {
    "fooBar",
    "FooBar",
    "foo-bar-baz",
    "foo_bar",
    "README",
    "useWidgetState",
    "über-straße",
    "my file copy",
    "a1b2c3",
    "index",
    "ProfileHeaderCard",
    "x",
    "level-42",
    "__tests__",
    "ChatMessageList.stories",
};
constexpr std::size_t kNameCount = sizeof kNames / sizeof kNames[0];

void validate(benchmark::State& state, Rule* rule) {
  std::size_t i = 0;
  for (auto _ : state) {
    Result<bool> valid = rule->Validate(kNames[i++ % kNameCount]);
    benchmark::DoNotOptimize(valid);
  }
  state.SetItemsProcessed(state.iterations());
}

// Full paths at depths from 1 to 8, with the separator of the host.
std::vector<std::string> samplePaths() {
  std::vector<std::string> paths;
  for (const char* path :
       {"./README.md", "./src/chat-7/index.ts", "./src/chat-7/components/ChatList.tsx",
        "./src/chat-7/features/user-3/components/Avatar/Avatar.stories.tsx",
        "./src/chat-7/features/user-3/features/tab/features/item/hooks/useItem.ts",
        "./docs/images/chart-map.png", "./assets/icons/toast-icon-1234.svg",
        "./test/fixtures/level-0/level-1/level-2/level-3/level-4/data-grid.json"}) {
    std::string text(path);
    for (char& c : text) {
      if (c == '/') c = kSeparator;
    }
    paths.push_back(text);
  }
  return paths;
}

void getConfigBench(benchmark::State& state) {
  Index index;
  for (const char* key : {".", "./src", "./docs", "./docs/images", "./assets", "./src/chat-7",
                          "./src/chat-7/components", "./src/chat-7/features/user-3/components"}) {
    std::string text(key);
    for (char& c : text) {
      if (c == '/') c = kSeparator;
    }
    index.set(text, std::make_shared<RuleMap>());
  }
  const std::vector<std::string> paths = samplePaths();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(getConfig(index, paths[i++ % paths.size()]));
  }
  state.SetItemsProcessed(state.iterations());
}

void shouldIgnoreBench(benchmark::State& state) {
  Config config;
  config.Ignore = {"vendor", "build", ".git", "src/legacy"};
  const IgnoreIndex ignoreIndex = config.getIgnoreIndex();
  std::vector<std::string> paths;
  for (const std::string& full : samplePaths()) paths.push_back(full.substr(2));
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(shouldIgnore(ignoreIndex, paths[i++ % paths.size()]));
  }
  state.SetItemsProcessed(state.iterations());
}

void matchComponentBench(benchmark::State& state, const char* pattern) {
  std::size_t i = 0;
  for (auto _ : state) {
    Result<bool> matched = matchComponent(pattern, kNames[i++ % kNameCount]);
    benchmark::DoNotOptimize(matched);
  }
  state.SetItemsProcessed(state.iterations());
}

// The entry of a directory below "**" in "**/components": one literal
// comparison, and the states of the entry should it be a directory.
void walkGlobStepBench(benchmark::State& state) {
  GlobSet globs;
  std::vector<std::string> bases;
  std::string pattern = "./**/components";
  for (char& c : pattern) {
    if (c == '/') c = kSeparator;
  }
  if (globs.add(pattern, 0, &bases) != GlobFallback::kNone || bases.empty()) {
    state.SkipWithError("the pattern can't be matched during a walk");
    return;
  }
  GlobSet::States parent;
  globs.startMachine(&parent);
  GlobSet::StateIndex index;
  GlobSet::States child;
  std::size_t i = 0;
  for (auto _ : state) {
    GlobSet::Outcome outcome;
    child.clear();
    globs.stepMachine(parent, &index, kNames[i++ % kNameCount], EntryKind::kDirectory, &outcome,
                      &child);
    benchmark::DoNotOptimize(outcome);
    benchmark::DoNotOptimize(child.own.data());
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace
}  // namespace quorvel

int main(int argc, char** argv) {
  using namespace quorvel;
  for (const auto& [name, rule] : definitions) {
    if (name == "regex") continue;  // The registry's instance has no pattern.
    benchmark::RegisterBenchmark(("Validate/" + name).c_str(), validate, rule);
  }
  static RuleRegex regex;
  regex.Init();
  if (!regex.SetParameters({"^[a-z][a-z0-9-]*$"}).ok()) return 1;
  benchmark::RegisterBenchmark("Validate/regex", validate, &regex);
  benchmark::RegisterBenchmark("getConfig", getConfigBench);
  benchmark::RegisterBenchmark("shouldIgnore", shouldIgnoreBench);
  for (const char* pattern : {"components", "*.stories", "[a-m]*{Card,List}", "{foo,bar}*_*"}) {
    benchmark::RegisterBenchmark((std::string("matchComponent/") + pattern).c_str(),
                                 matchComponentBench, pattern);
  }
  benchmark::RegisterBenchmark("GlobSet::stepMachine", walkGlobStepBench);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
