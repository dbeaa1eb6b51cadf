// Runs every rule on arbitrary bytes. The first line is also tried as a
// regular expression against the rest.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "rule.h"
#include "rule_regex.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (const auto& [name, rule] : quorvel::definitions) {
    if (name != "regex") (void)rule->Validate(input);
  }
  const std::size_t newline = input.find('\n');
  if (newline == std::string_view::npos) return 0;
  quorvel::RuleRegex regex;
  regex.Init();
  if (!regex.SetParameters({std::string(input.substr(0, newline))}).ok()) return 0;
  (void)regex.Validate(input.substr(newline + 1));
  (void)regex.GetErrorMessage();
  return 0;
}
