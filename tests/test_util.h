// Fixtures for the tests: temporary trees and runs of the built binary.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "status.h"
#include "yaml_tree.h"

namespace quorvel {

class Env;
class Index;
class NameList;
class Rule;
struct FileId;

// A new empty directory, removed with everything below it on destruction.
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::string& path() const { return path_; }
  // `path()` joined with the relative path `relative`.
  std::string join(const std::string& relative) const;

 private:
  std::string path_;
};

// Makes each of `entries` below `root`, in order: "path/" a directory,
// "path -> target" a symbolic link to `target` as written, anything else
// an empty file; missing parents are made. A link can only be made where
// the host lets the user make one.
void writeTree(const std::string& root, const std::vector<std::string>& entries);
void writeFile(const std::string& path, const std::string& content);

#ifndef _WIN32
// Makes below `root` the directories of `chain`, each inside the one
// before, and in the directory at each depth (0 for `root`) the entries
// that `at(depth)` gives, named as for writeTree but without a "/" inside.
// Everything is made relative to its directory, so that the paths may
// outgrow the host's limit on a whole path.
void writeChain(const std::string& root, const std::vector<std::string>& chain,
                const std::function<std::vector<std::string>(std::size_t depth)>& at);
#endif

// `path`, written with "/", with the host's separator in its place.
std::string p(std::string path);

// Lists the directory `path` (relative to the working directory, links
// followed) through `env` into `names`, sorted, and gives its identity.
// False when it can't be opened or read: then nothing is read.
bool listDir(Env& env, const std::string& path, NameList* names, FileId* id);

#ifdef __linux__
// Pins the calling thread, and so the processes it starts, to the first
// `count` of the processors that it may use, for its lifetime. `pinned()`
// is false when it has fewer, or the host refused.
class ScopedAffinity {
 public:
  explicit ScopedAffinity(unsigned count);
  ~ScopedAffinity();
  ScopedAffinity(const ScopedAffinity&) = delete;
  ScopedAffinity& operator=(const ScopedAffinity&) = delete;

  bool pinned() const { return pinned_; }

 private:
  std::vector<unsigned char> saved_;  // A cpu_set_t.
  bool pinned_ = false;
};
#endif

// Makes `dir` the working directory for its lifetime.
class InDir {
 public:
  explicit InDir(const std::string& dir);
  ~InDir();
  InDir(const InDir&) = delete;
  InDir& operator=(const InDir&) = delete;

 private:
  std::string previous_;
};

struct RunResult {
  int status = -1;
  std::string out;
  // Standard error with the "YYYY/MM/DD hh:mm:ss " prefix of every line
  // that has one removed.
  std::string err;
  // Standard error as the run wrote it.
  std::string stampedErr;
};

// A command line for execv, made before a fork so that the child only makes
// system calls.
class Command {
 public:
  explicit Command(std::vector<std::string> words);
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  const char* path() const { return words_[0].c_str(); }
  char* const* argv() const { return argv_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<char*> argv_;
};

// The command that runs the quorvel binary `binary` with `args`: through
// the emulator when the tests were built for another machine.
Command quorvelCommand(const std::string& binary, const std::vector<std::string>& args = {});

// Runs the built quorvel binary with `dir` as working directory. With
// `unprivileged`, a run as root drops to the user "nobody" first, so that
// permissions apply: it runs a copy of the binary under /tmp, and the tree
// must be readable by others. A working directory that can't be entered or
// a binary that can't be run gives status 127 and a line on standard error
// that begins with "test: ".
// With `addressSpace` (bytes), the run gets no more virtual memory than
// that; with `openFiles`, no more descriptors.
RunResult runQuorvel(const std::string& dir, bool unprivileged = false,
                     std::size_t addressSpace = 0, std::size_t openFiles = 0);
// The same, as the user, with the arguments `args`. With `stack` (bytes),
// the run's stack may grow to no more than that, and no thread's may: the
// C library gives each thread a stack of that limit's size.
RunResult runQuorvelWith(const std::string& dir, const std::vector<std::string>& args,
                         std::size_t stack = 0);

// Makes runQuorvel run `command` (a program and its first arguments, for
// example an emulator and another build of quorvel) in place of the built
// binary; unprivileged runs and limits are not made then.
void setQuorvelCommand(std::vector<std::string> command);

// Whether the tests run under a sanitizer, whose runtime needs far more
// address space than any limit a test would set.
constexpr bool kUnderSanitizer =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    true;
#else
    false;
#endif

// Whether runs can be made without privileges: true unless the tests run
// as root on a host without a "nobody" user.
bool canRunUnprivileged();

// Makes a tree of `entries` with `config` as .quorvel.yml and runs quorvel.
RunResult lintTree(const std::string& config, const std::vector<std::string>& entries);

// One end-to-end case: a configuration and a tree, and the run's status
// and standard error (prefixes removed) that it must give.
struct E2eCase {
  const char* name;
  const char* config;
  std::vector<std::string> files;
  int wantStatus;
  const char* wantErr;
};

// Runs each case in a tree of its own and checks status, standard error and
// an empty standard output.
void runE2eCases(const std::vector<E2eCase>& cases);

// A name and whether a rule must accept it.
struct VerdictCase {
  const char* name;
  bool want;
};

// Checks `rule`'s verdict on each case; the rule must never fail to judge.
void expectVerdicts(Rule& rule, const std::vector<VerdictCase>& cases);

// A mapping of text keys, for configuration trees built in code.
Node mapNode(std::vector<std::pair<std::string, Node>> entries);
// A compact rendering of a tree, for comparing whole mappings: scalars as
// their text, mappings as {k=v, ...}, lists as [a, b].
std::string showNode(const Node& node);
// A rule list that fails every name and tells in the report which key it
// came from: "a^" matches nothing.
Node failing(const std::string& tag);

class Linter;
// Validates the directory or file at the full path `path` on its own, with
// the rule map that getConfig gives for it in `index`.
Status validateDir(Linter& linter, const Index& index, std::string_view path);
Status validateFile(Linter& linter, const Index& index, std::string_view path);
// The report lines of the Errors that `linter` recorded, in order.
std::vector<std::string> report(const Linter& linter);
// Each of `lines` with every "/" turned into the host's separator.
std::vector<std::string> hostLines(std::vector<std::string> lines);

// Removes the log prefix from each line of `text`.
std::string stripTimestamps(const std::string& text);

// A recipe: a folder of examples/ with its .quorvel.yml, and the report
// that its file expected-report holds, each line without the mask
// "YYYY/MM/DD hh:mm:ss " where a run prints the date and time.
// Ignore lists for the tree that the ignore and walk tests share (src,
// lib, docs, vendor...), written with "/": entries bare and with "./",
// with a trailing separator, the root in each of its spellings, and
// entries that name nothing.
const std::vector<std::vector<std::string>>& ignoreListCases();

struct Recipe {
  std::string name;
  std::string dir;
  std::string expected;
};

// The recipes in the folder `examples`; a folder without both files is a
// test failure.
std::vector<Recipe> readRecipes(const std::string& examples);

}  // namespace quorvel
