// What `quorvel --explain` tells: the mistakes of the configuration that
// make it check nothing, or less or more than meant, each located in
// .quorvel.yml with what to write instead, and every failing name with the
// key that governs it, the ending that matched and the rules that failed.
//
// The mistakes come from the configuration's text (config_check.h) and
// from the tree: keys that name no folder or match none, endings that no
// file under their key has, ignore entries that name nothing, nested keys
// that take their parent's rules away from names below them, and
// version-control folders that are judged. The failing names are the
// linter's, in its order; this only explains them.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config.h"
#include "config_check.h"
#include "env.h"
#include "linter.h"
#include "status.h"
#include "yaml_tree.h"

namespace quorvel {

// What --explain prints where the working directory holds no
// configuration file `fileName`.
std::string noConfigText(std::string_view fileName);

class Explanation {
 public:
  // Explains the configuration file `fileName` for the tree of `env`.
  Explanation(Env& env, std::string_view fileName);
  ~Explanation();

  // Checks the configuration's text as written (before its separators are
  // normalized). A text that is no well-formed YAML shows nothing here:
  // decoding it fails as a plain run does.
  void checkText(std::string_view bytes);

  // Runs `linter` with `config`, decoded from the same text, and tells,
  // from the same walk, what the tree shows of the configuration and the
  // failing names with their reasons. Fails as the run fails, and then
  // adds nothing.
  Status explainTree(const Config& config, Linter& linter);

  // `quorvel --explain PATH...`: for each of `paths`, as given on the
  // command line (relative to the working directory, or absolute within
  // it), one line that tells whether and how the run judges it: the key,
  // the ending, the name and the rules with their places and the verdict,
  // or why it is not judged. The walk reads only the folders on the way to
  // the paths. Fails as the run fails on the way: the index, a pattern
  // met there, an entry whose status can't be read.
  Status explainPaths(const Config& config, Linter& linter, const std::vector<std::string>& paths);
  // The lines of explainPaths, in the order of its paths.
  std::string answers() const;
  // Whether a path of explainPaths failed its rules, or one could not
  // judge it.
  bool anyPathFailed() const { return pathFailed_; }

  // Everything found so far, one line each: the mistakes in the order of
  // the file, the failing names in the linter's order, and, `withSummary`,
  // a line that counts them.
  std::string text(bool withSummary = true) const;
  // Whether a mistake or a failing name was found.
  bool foundAnything() const;

 private:
  class TreeObserver;
  class KeyBook;
  struct KeyInfo;
  struct Failure;

  void addMistake(int line, int column, std::string message);
  void addNote(int line, int column, std::string message);
  // " (FILE:L:C)".
  std::string placeText(int line, int column) const;
  // "key `K` (FILE:L:C)" for the key that `key` tells.
  std::string keyWithPlace(const KeyInfo& key, const Config& config) const;
  // "key ..., ending `E` (FILE:L:C), name `N`": what judges a name.
  std::string judgedBy(const KeyInfo& key, std::string_view ending, std::string_view name,
                       const Config& config) const;

  Env& env_;
  std::string fileName_;
  std::vector<ConfigMistake> mistakes_;
  std::vector<std::string> failures_;
  std::vector<std::string> answers_;
  bool pathFailed_ = false;
};

}  // namespace quorvel
