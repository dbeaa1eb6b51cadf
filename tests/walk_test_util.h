// What the tests of the walk share: a visitor that records the walk, the
// ways to read a tree, trees of a known shape and a walk in a child process.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "walk.h"

namespace quorvel {

// Records every visit as "path" plus "/" for directories, "@" for links or
// "!" for an entry whose status could not be read, and checks the depth it
// is given.
class Recorder : public WalkVisitor {
 public:
  Status visit(std::string_view path, std::size_t depth, EntryKind kind) override;

  bool skipsEntries(std::string_view path) const override {
    return ignored.count(std::string(path)) != 0;
  }

  std::vector<std::string> visits;
  // The visit that fails, ending the walk.
  std::string stopAt;
  // The directories whose entries are passed over.
  std::set<std::string> ignored;
  std::chrono::microseconds visitCost{0};
};

// Walks "." inside `dir`.
Status walkIn(const std::string& dir, WalkVisitor& visitor,
              const WalkOptions& options = WalkOptions());

// The ways to read a tree: in step with the visits, or with listing
// threads (one from the start or from the fifth directory known on, or 2,
// 3, 4 or 8 that take turns from the start); with listed types, or with a
// status read for every entry.
std::vector<WalkOptions> allModes();

// Visits slow enough for the listing threads to get ahead.
std::chrono::microseconds slowVisits(const WalkOptions& options);

std::string modeName(const WalkOptions& options);

// A binary tree of directories "a" and "b", `levels` deep, with a file
// "f.js" in each directory at the bottom, and the visits of its walk.
void binaryTree(std::size_t levels, std::vector<std::string>* entries,
                std::vector<std::string>* visits);

// A chain of `depth` directories "d", each with a subdirectory "e" holding
// a file "g" besides, and the visits of its walk.
void deepTree(int depth, std::vector<std::string>* entries, std::vector<std::string>* visits);

// Runs the walk of `dir` in a child process: with `asNobody`, as the user
// nobody when the tests run as root, so that permissions apply; with
// `openFiles`, with at most that many descriptors; after `setUp`, where
// given, which must succeed. Returns the visits, then the walk's failure
// message (empty for success) as the last line.
std::vector<std::string> walkInChild(const std::string& dir, const WalkOptions& options,
                                     bool asNobody, rlim_t openFiles = 0,
                                     const std::function<bool()>& setUp = {});

}  // namespace quorvel
