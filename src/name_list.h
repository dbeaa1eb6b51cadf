// The names of one directory in one arena, as the host's listing fills
// them in (Env::readNames), and their order by byte value.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "entry_kind.h"

namespace quorvel {

// The names of one directory, as a listing gives them. The names live in
// one arena, each followed by a NUL, so that reading a directory costs no
// allocation per entry once the buffers have grown.
class NameList {
 public:
  struct Entry {
    std::uint32_t offset;  // Of the name in the arena.
    std::uint32_t length;
    EntryKind kind;        // As the listing tells, until a status read settles it.
    bool descend = false;  // Free for the reader of the list; the host leaves it false.
    // The name's first 8 bytes, the first one highest, zeros past its end:
    // names that differ there are ordered by this alone.
    std::uint64_t prefix = 0;
  };

  NameList() = default;
  NameList(const NameList&) = delete;
  NameList& operator=(const NameList&) = delete;

  void clear() {
    size_ = 0;
    longest_ = 0;
    entries.clear();
  }
  // Adds `name` unless it is "." or "..".
  void add(std::string_view name, EntryKind kind) {
    if (isDots(name.data(), name.size())) return;
    append(name.data(), name.size(), kind);
  }
  // Whether the `length` bytes at `name` are "." or "..". (An empty name
  // wraps round to the largest length.)
  static bool isDots(const char* name, std::size_t length) {
    return length - 1 < 2 && name[0] == '.' && (length == 1 || name[1] == '.');
  }
  // Adds the `length` bytes at `name`, whatever they are.
  void append(const char* name, std::size_t length, EntryKind kind) {
    appendFrom<false>(name, length, kind);
  }
  // The same, where the bytes at `name` can be read up to the next
  // multiple of kChunk past `length`: the name is copied a chunk at a time.
  void appendPadded(const char* name, std::size_t length, EntryKind kind) {
    appendFrom<true>(name, length, kind);
  }
  static constexpr std::size_t kChunk = 16;
  // Sorts the entries by the byte values of their names.
  void sort();

  std::string_view name(const Entry& entry) const {
    return std::string_view(arena_.get() + entry.offset, entry.length);
  }
  // The same, ending in a NUL for the host.
  const char* cName(const Entry& entry) const { return arena_.get() + entry.offset; }
  // The length of the longest name; 0 when there is none.
  std::size_t longest() const { return longest_; }

  std::vector<Entry> entries;

 private:
  // Directories of up to this many entries are sorted by insertion.
  static constexpr std::size_t kInsertionSortMax = 12;
  // Runs of entries of up to this many are sorted by comparisons; larger
  // ones by the bytes of their prefixes first (sortRange).
  static constexpr std::size_t kCompareSortMax = 64;

  void sortRange(Entry* first, Entry* last, unsigned byte) const;
  void compareSort(Entry* first, Entry* last) const;

  // The bytes of the arena past its names: room for a name's NUL, for
  // reading a word from any place of a name up to its end (the sort does),
  // and for copying a name a chunk at a time.
  static constexpr std::size_t kSlack = kChunk + 8;

  template <bool kPadded>
  void appendFrom(const char* name, std::size_t length, EntryKind kind) {
    if (capacity_ - size_ < length + kSlack) grow(length + kSlack);
    char* at = arena_.get() + size_;
    if constexpr (kPadded) {
      for (std::size_t i = 0; i < length; i += kChunk) std::memcpy(at + i, name + i, kChunk);
    } else {
      std::memcpy(at, name, length);
    }
    at[length] = '\0';
    entries.push_back(Entry{static_cast<std::uint32_t>(size_), static_cast<std::uint32_t>(length),
                            kind, false, prefixAt(at, length)});
    size_ += length + 1;
    longest_ = std::max(longest_, length);
  }

  // The prefix of the `length` bytes at `name`, of which 8 can be read
  // whatever the length: the bytes past it count as zeros.
  static std::uint64_t prefixAt(const char* name, std::size_t length) {
    return wordAt(name) & firstBytes(length);
  }
  // The 8 bytes at `at`, the first one highest.
  static std::uint64_t wordAt(const char* at) {
    std::uint64_t word;
    std::memcpy(&word, at, 8);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    return word;
  }
  // The mask of the first `count` bytes of such a word.
  static std::uint64_t firstBytes(std::size_t count) {
    return count >= 8 ? ~std::uint64_t{0} : ~(~std::uint64_t{0} >> (8 * count));
  }

  // Makes room for `more` bytes past the names.
  void grow(std::size_t more);
  // The least room an arena is given. A walk keeps a list for each
  // directory on its way down, most of them of a few names where the tree
  // is deep; a list that is used again keeps its room.
  static constexpr std::size_t kMinArena = 256;

  std::unique_ptr<char[]> arena_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::size_t longest_ = 0;
};

}  // namespace quorvel
