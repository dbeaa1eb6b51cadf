// Matches arbitrary component patterns against arbitrary names: the first
// byte picks whether backslashes escape, the first line after it is the
// pattern and the rest the name.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "glob_testing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool escapes = data[0] & 1;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t newline = input.find('\n');
  const std::string_view pattern = input.substr(0, newline);
  const std::string_view name =
      newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
  (void)quorvel::matchComponent(pattern, name, escapes);
  return 0;
}
