// The parts of the host interface that are the same on every host.
#include "env.h"

#include <algorithm>
#include <cstring>

namespace quorvel {

void NameList::sort() {
  const char* base = arena_.data();
  std::sort(entries.begin(), entries.end(), [base](const Entry& a, const Entry& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    // Equal prefixes: the names agree in their first 8 bytes, or in all of
    // the shorter one's.
    const std::uint32_t common = std::min(a.length, b.length);
    if (common > 8) {
      const int order = std::memcmp(base + a.offset + 8, base + b.offset + 8, common - 8);
      if (order != 0) return order < 0;
    }
    return a.length < b.length;
  });
}

Status noHandles(std::string_view path) {
  std::string message = "open ";
  message.append(path);
  message.append(": Too many open files");
  return Status::failure(std::move(message));
}

}  // namespace quorvel
