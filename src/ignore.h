// The ignore set: every path or path prefix that the configuration's
// ignore list names, shouldIgnore's test of one path against it, and the
// form the walk reads it in, one directory at a time (WalkIgnore).
//
// Walked paths have no leading "." component ("." for the root); ignore
// entries may be written either way.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "os.h"
#include "string_set.h"

namespace quorvel {

// Every path or path prefix that the ignore list names, as written and in
// full-path form.
using IgnoreIndex = StringSet;

// Whether the walked path `path` (no leading "." component; "." for the
// root) is ignored: an entry equals the path or one of its leading runs of
// whole components (the empty run included), with or without "." and the
// separator in front.
bool shouldIgnore(const IgnoreIndex& ignoreIndex, std::string_view path);

// Whether every path below the root is ignored, the root's entries too (an
// entry "" or "./"); the entry "." ignores the root's own path alone.
bool ignoresEverything(const IgnoreIndex& ignoreIndex);

// A set of walked paths that most paths miss: a path of a length that no
// member has is told apart without hashing it.
class PathSet {
 public:
  void insert(std::string path) {
    if (path.size() >= lengths_.size()) lengths_.resize(path.size() + 1);
    lengths_[path.size()] = true;
    paths_.insert(std::move(path));
  }
  bool contains(std::string_view path) const {
    return path.size() < lengths_.size() && lengths_[path.size()] && paths_.count(path) != 0;
  }
  StringSet::const_iterator begin() const { return paths_.begin(); }
  StringSet::const_iterator end() const { return paths_.end(); }

 private:
  std::vector<bool> lengths_;
  StringSet paths_;
};

// The ignore set as a walk from one root reads it. Everything below an
// ignored directory is ignored as well, so the walk never lists it
// (skipsEntries). Below a directory that is not ignored, an entry is
// ignored only when its own path is an ignore entry (bare or with "./"),
// since every shorter leading run of its path is one of the directory's;
// and only the entries of the directories that holdsIgnoredEntries names
// can be. So most entries cost no lookup at all.
class WalkIgnore {
 public:
  WalkIgnore(const IgnoreIndex& ignoreIndex, std::string_view root);

  // Whether the walk root itself is ignored (shouldIgnore).
  bool rootIgnored() const { return shouldIgnore(ignoreIndex_, root_); }
  // Whether an ignore entry names an entry of the walked directory `dir`.
  bool holdsIgnoredEntries(std::string_view dir) const { return ignoreParents_.contains(dir); }
  // Whether an ignore entry names the walked path `path` exactly.
  bool ignored(std::string_view path) const { return exactIgnored_.contains(path); }
  // Whether the entries of the walked directory `path` need not be read:
  // it is ignored. Asked only for directories that the walk reaches, whose
  // parent is not ignored (or is the root, ignored by the entry "." alone):
  // below the root, only the directory's own path can make it ignored.
  bool skipsEntries(std::string_view path) const {
    if (path == root_) return rootIgnored() && (path != kRootPath || ignoresAll_);
    return exactIgnored_.contains(path);
  }

 private:
  const IgnoreIndex& ignoreIndex_;
  std::string_view root_;
  // The walked paths that an ignore entry names exactly: each entry, and
  // each entry that starts with "./" without that start.
  PathSet exactIgnored_;
  // The walked paths of the directories that hold one of those.
  PathSet ignoreParents_;
  bool ignoresAll_ = false;
};

}  // namespace quorvel
