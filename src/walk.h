// The only door to the file system. The walk visits a directory tree in a
// fixed order: each directory's names are read in full and sorted by byte
// value before any of them is visited, and a directory is reported before
// its entries. Entries' status is read without following symbolic links, so
// a link is reported as a non-directory and never followed. The walk keeps
// directory descriptors and names entries relative to them, so neither the
// depth of the tree nor the length of its paths is limited.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "status.h"

namespace quorvel {

// What the walk knows of an entry whose status could be read.
struct EntryInfo {
  bool isDir = false;
};

class WalkVisitor {
 public:
  virtual ~WalkVisitor() = default;
  // Called once for every entry, the root included. `path` is the root as
  // given, or, below it, the names joined with the separator (the root "."
  // contributes nothing, so its entries come under their bare names).
  // `info` is null when the entry's status could not be read. A failure
  // ends the walk and is its result. Setting `*skipEntries` on a directory
  // passes over its entries without reading them.
  virtual Status visit(std::string_view path, const EntryInfo* info,
                       bool* skipEntries) = 0;
};

// Walks the tree below `root`. A directory whose entries cannot be read is
// still visited itself; its entries are skipped without a word. Returns the
// first failure that `visitor` gave, or success.
Status walkTree(std::string_view root, WalkVisitor& visitor);

// The status of `path`, following symbolic links.
struct FileStatus {
  bool isDir = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// Fails with "stat PATH: <the host's description>".
Result<FileStatus> statPath(const std::string& path);

// The names in the directory `path` (links followed), sorted by byte value,
// without "." and "..". Fails when the directory can't be opened or read.
Status listDir(const std::string& path, std::vector<std::string>* names);

}  // namespace quorvel
