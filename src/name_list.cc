// The arena of a directory's names and their sort.
#include "name_list.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace quorvel {

void NameList::grow(std::size_t more) {
  const std::size_t capacity =
      std::max(size_ + more, std::max<std::size_t>(2 * capacity_, kMinArena));
  std::unique_ptr<char[]> arena(new char[capacity]);
  if (size_ > 0) std::memcpy(arena.get(), arena_.get(), size_);
  arena_ = std::move(arena);
  capacity_ = capacity;
}

void NameList::sort() {
  // Nothing to order; an empty list may have no entries' array at all.
  if (entries.size() < 2) return;
  const char* base = arena_.get();
  const auto less = [base](const Entry& a, const Entry& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    // Equal prefixes: the names agree in their first 8 bytes, or in all of
    // the shorter one's. The rest is compared a word at a time: a word can
    // be read from any place of a name (the arena's slack), and the bytes
    // past the shorter name's end are masked off.
    const std::size_t common = std::min(a.length, b.length);
    for (std::size_t at = 8; at < common; at += 8) {
      const std::uint64_t mask = firstBytes(common - at);
      const std::uint64_t x = wordAt(base + a.offset + at) & mask;
      const std::uint64_t y = wordAt(base + b.offset + at) & mask;
      if (x != y) return x < y;
    }
    return a.length < b.length;
  };
  if (entries.size() > kInsertionSortMax) {
    std::sort(entries.begin(), entries.end(), less);
    return;
  }
  // Most directories are small: each entry is moved down past the larger
  // ones before it.
  Entry* const first = entries.data();
  Entry* const end = first + entries.size();
  for (Entry* next = first + 1; next < end; ++next) {
    if (!less(*next, next[-1])) continue;
    const Entry entry = *next;
    Entry* at = next;
    do {
      *at = at[-1];
      --at;
    } while (at > first && less(entry, at[-1]));
    *at = entry;
  }
}

}  // namespace quorvel
