// An Env whose tree lives in memory, for tests: trees are built in code, and
// a few host behaviours that can't be made on the test machine are knobs
// (listings without kinds, status reads that fail, a host that ignores case,
// directories that can't be read, links shown as what they lead to).
//
// The working directory is the memory root; paths relative to kWorkingDir
// start there ("." is the root), and absolute paths, in names and in link
// targets alike, start there too. The root's ".." is the root. Paths use
// '/' as the separator, and the host's separator as well where it is
// another.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "env.h"
#include "os.h"

namespace quorvel {

class MemoryEnv : public Env {
 public:
  MemoryEnv();
  ~MemoryEnv() override;

  // Building, below the root. Missing parent directories are made; links
  // are not followed on the way. Adding a directory that exists does
  // nothing; any other clash throws std::invalid_argument.
  void addDir(const std::string& path);
  void addFile(const std::string& path, std::string content = "");
  // A symbolic link holding `target`, which need not exist; relative
  // targets are resolved from the link's directory.
  void addLink(const std::string& path, std::string target);
  // Each of `entries`: "path/" a directory, "path -> target" a link,
  // anything else an empty file.
  void add(const std::vector<std::string>& entries);

  // Knobs.
  // Listings give every entry as EntryKind::kUnknown, as hosts do whose
  // listings tell no types.
  void setListsKinds(bool listsKinds);
  // Reading the status of the entry `path` (not following a final link to
  // find it) fails with `err`, by name or through a link that leads to it;
  // its listing and the entries below it are untouched.
  void failStatus(const std::string& path, int err = ENOENT);
  // Names are compared without ASCII case when looked up; listings give
  // them as added.
  void setIgnoresCase(bool ignoresCase);
  // The directory `path` opens, but reading its names fails.
  void failListing(const std::string& path);
  // Opening or duplicating a directory fails while `limit` are open, as a
  // process runs out of descriptors: the failed Dir is `exhausted`.
  void limitOpenDirs(std::size_t limit);
  // What maxOpenDirs() tells; by default, Env's answer.
  void setMaxOpenDirs(std::size_t max);
  // Links show as what they lead to, as on a host that follows them for
  // the program (a share whose server follows them; wine): a listing gives
  // a link as its target's kind, and a dangling one not at all; opens and
  // status reads follow it, and its status is its target's.
  void setShowsLinksAsTargets(bool showsTargets);
  // What now() and coreCount() tell; by default 981173106 (2001-02-03
  // 04:05:06 UTC) and 4.
  void setNow(std::time_t now);
  void setCoreCount(unsigned cores);

  // What runProgram gives for a program named `name` (argv[0]), or, for
  // `name` "NAME ARG", for the runs of NAME that hold the argument ARG; a
  // program not set fails to start, as one not found on the search path.
  void setProgram(const std::string& name, ProgramOutput output);
  // A program named `name` gives no answer within any time limit: its run
  // fails with noAnswer().
  void setSilentProgram(const std::string& name);
  // The command lines that runProgram was given, in order.
  std::vector<std::vector<std::string>> programRuns() const;

  // What writeError got, in order.
  std::string errorOutput() const;
  // Directories open now, and the most open at once so far.
  std::size_t openDirs() const;
  std::size_t peakOpenDirs() const;
  // Listings read so far (readNames calls that succeeded).
  std::size_t listings() const;

  // Env.
  Dir openDir(Dir at, const char* name, bool followLink) override;
  void closeDir(Dir dir) override;
  std::size_t maxOpenDirs() override;
  bool readNames(Dir dir, NameList* names) override;
  bool statAt(Dir dir, const char* name, bool followLink, FileStatus* status) override;
  bool identify(Dir dir, FileId* id) override;
  Result<FileStatus> statPath(const std::string& path, bool followLinks) override;
  // The tree in memory stands at "/memory" ("\\memory" on Windows).
  Result<std::string> workingDirectory() override { return std::string(1, kSeparator) + "memory"; }
  std::size_t maxWholePath() const override { return kMaxWholePath; }
  Result<std::string> readFile(const std::string& path) override;
  Status createNewFile(const std::string& path, std::string_view bytes) override;
  Result<ProgramOutput> runProgram(const std::vector<std::string>& argv,
                                   const std::vector<std::string>& environment,
                                   std::chrono::milliseconds timeLimit) override;
  void writeError(std::string_view line) override;
  // Always 2001-02-03 04:05:06, whatever `when` is.
  std::tm localTime(std::time_t when) override;
  std::time_t now() override;
  unsigned coreCount() override;

  // Like Linux: at most this many links are followed in one lookup.
  static constexpr int kMaxLinks = 40;
  static constexpr std::size_t kMaxWholePath = 4096;

 private:
  struct Node;

  // Looks `path` up from `dir`, following links in every component but the
  // last, and in the last with `followLast`. Sets `*err` when it fails.
  Node* lookUp(Node* dir, std::string_view path, bool followLast, int* err) const;
  Node* lookUp(Node* dir, std::string_view path, bool followLast, int* links, int* err) const;
  // The status of `path` from `dir`, honouring failStatus.
  Node* statNode(Node* dir, std::string_view path, bool followLink, int* err) const;
  Node* child(const Node& dir, std::string_view name) const;
  // The node of `path` below the root, made along with its parents.
  Node* make(const std::string& path, EntryKind kind);
  Node* dirOf(Dir dir) const;
  Dir open(Node* node);

  mutable std::mutex mutex_;
  std::unique_ptr<Node> root_;
  std::uint64_t nextInode_ = 1;
  bool listsKinds_ = true;
  bool ignoresCase_ = false;
  bool showsLinkTargets_ = false;
  std::unordered_map<std::intptr_t, Node*> handles_;
  std::intptr_t nextHandle_ = 0;
  std::size_t peakOpen_ = 0;
  std::size_t listings_ = 0;
  std::size_t openLimit_ = SIZE_MAX;
  std::size_t maxOpenDirs_ = 0;  // 0: Env's answer.
  std::string errors_;
  std::time_t now_ = 981173106;
  unsigned cores_ = 4;
  std::unordered_map<std::string, ProgramOutput> programs_;
  std::unordered_set<std::string> silentPrograms_;
  std::vector<std::vector<std::string>> programRuns_;
};

// Adds to `env` a random tree of at most about 40 entries, each named
// from `names`, and gives the entries as MemoryEnv::add takes them: every
// folder gets 0 to `maxChildren` entries, of which 45% are folders (down
// to a depth of 4), up to `filesBelow`% files and the rest links to one
// of `targets`.
std::vector<std::string> addRandomTree(MemoryEnv& env, std::mt19937& rng,
                                       const std::vector<std::string>& names,
                                       const std::vector<std::string>& targets, int maxChildren,
                                       int filesBelow);

}  // namespace quorvel
