// The arena of a directory's names and their sort.
#include "name_list.h"

#include <algorithm>
#include <cstdint>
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

namespace {

using Entry = NameList::Entry;

// The byte `byte` (0: the first) of the prefix of `entry`.
unsigned prefixByte(const Entry& entry, unsigned byte) {
  return static_cast<unsigned>(entry.prefix >> (56 - 8 * byte)) & 0xFF;
}

}  // namespace

void NameList::sort() {
  // Nothing to order; an empty list may have no entries' array at all.
  if (entries.size() < 2) return;
  sortRange(entries.data(), entries.data() + entries.size(), 0);
}

// The entries from `first` to `last` agree in the first `byte` bytes of
// their prefixes. A large range is put in order by its next byte first, in
// place (each entry is swapped into the part of the range for its byte),
// and each part is sorted alike: a name costs a few steps per byte where a
// comparison sort would compare it with others about log2(n) times, most
// of them mispredicted branches. Small ranges, and names that agree in all
// 8 bytes, are compared.
void NameList::sortRange(Entry* first, Entry* last, unsigned byte) const {
  for (;;) {
    const std::size_t count = static_cast<std::size_t>(last - first);
    if (count <= kCompareSortMax || byte == 8) {
      compareSort(first, last);
      return;
    }
    std::uint32_t ends[256] = {};
    // The least and the greatest byte met: names mostly use a small part of
    // the 256 values, and the passes below go over that part alone.
    unsigned low = 255;
    unsigned high = 0;
    for (const Entry* at = first; at < last; ++at) {
      const unsigned b = prefixByte(*at, byte);
      ++ends[b];
      low = std::min(low, b);
      high = std::max(high, b);
    }
    // Most often all agree in this byte too (a run of names with one
    // beginning): on to the next byte, with nothing moved.
    if (low == high) {
      ++byte;
      continue;
    }
    std::uint32_t next[256];
    std::uint32_t sum = 0;
    for (unsigned b = low; b <= high; ++b) {
      next[b] = sum;
      sum += ends[b];
      ends[b] = sum;
    }
    for (unsigned b = low; b <= high; ++b) {
      while (next[b] < ends[b]) {
        const unsigned to = prefixByte(first[next[b]], byte);
        if (to == b) {
          ++next[b];
        } else {
          std::swap(first[next[b]], first[next[to]++]);
        }
      }
    }
    std::uint32_t start = 0;
    for (unsigned b = low; b <= high; ++b) {
      if (ends[b] - start > 1) sortRange(first + start, first + ends[b], byte + 1);
      start = ends[b];
    }
    return;
  }
}

void NameList::compareSort(Entry* first, Entry* end) const {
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
  if (static_cast<std::size_t>(end - first) > kInsertionSortMax) {
    std::sort(first, end, less);
    return;
  }
  // Most directories are small: each entry is moved down past the larger
  // ones before it.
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
