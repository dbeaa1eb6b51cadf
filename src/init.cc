// `quorvel --init`: the configuration written from what the walk gathered
// (init_gather.cc) and what was inferred of it (init_infer.cc), and the run
// with it.
#include "init.h"

#include <algorithm>
#include <ctime>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "config.h"
#include "error.h"
#include "init_internal.h"
#include "linter.h"
#include "log.h"
#include "os.h"
#include "yaml_write.h"

namespace quorvel {
namespace {

using init_internal::FileName;
using init_internal::GatheredTree;
using init_internal::GitAnswer;
using init_internal::InferredKey;
using init_internal::InferredKeys;
using init_internal::InferredList;

// A rule list as its value is written: in quotes where a regex stands in
// it.
std::string listText(const InferredList& list) {
  std::string text;
  for (const std::string& rule : list.rules) {
    if (!text.empty()) text += " | ";
    text += rule;
  }
  return list.plain ? text : "'" + text + "'";
}

// What a list's comment says after its counts.
std::string_view noteText(InferredList::Note note) {
  switch (note) {
    case InferredList::Note::kUndecided:
      return ", one word each";
    case InferredList::Note::kRepeated:
      return ", repeated from the key above";
    case InferredList::Note::kNone:
      break;
  }
  return {};
}

// The "ls" part of the configuration. The root's endings come first. A
// folder at the top named as one of them gets a pattern key that only its
// name matches: a key of that text would replace the ending's entry.
std::string lsText(const InferredKeys& inferred) {
  std::unordered_set<std::string_view> rootEndings;
  std::string rootKeys;
  std::string folderKeys;
  for (const InferredKey& key : inferred.keys) {
    const bool root = key.path.empty();
    const std::string_view indent = root ? "  " : "    ";
    std::string keys;
    for (const InferredList& list : key.lists) {
      if (root) rootEndings.insert(list.ending);
      keys += std::string(indent) + *yamlKey(list.ending, indent) + " " + listText(list) + "  # " +
              std::to_string(list.passing) + " of " + std::to_string(list.total) +
              (list.total == 1 ? " name" : " names") + std::string(noteText(list.note)) + "\n";
    }
    if (root) {
      rootKeys = std::move(keys);
      continue;
    }
    std::string path = key.path;
    if (key.top && rootEndings.count(path) != 0) path = "{" + path + "}";
    // A keyable folder's path can be written.
    folderKeys += "  " + *yamlKey(path, "  ");
    const std::string counts =
        std::to_string(key.unstyledFailing) + " of " + std::to_string(key.unstyledTotal);
    if (key.unstyled && key.testData) {
      folderKeys += " {}  # no rules: test data, named for what it holds (" + counts +
                    " names fail the style above)\n";
    } else if (key.unstyled) {
      folderKeys += " {}  # no rules: " + counts + " names here pass no style (exports, data)\n";
    } else {
      folderKeys += keys.empty() ? " {}\n" : "\n" + keys;
    }
  }
  if (rootKeys.empty() && folderKeys.empty()) return std::string(kLsKey) + ": {}\n";
  return std::string(kLsKey) + ":\n" + rootKeys + folderKeys;
}

}  // namespace

Result<Inference> inferConfig(Env& env) {
  Inference inference;
  const GitAnswer git = init_internal::askGit(env);
  inference.gitNote = git.note;
  GatheredTree tree;
  if (Status s = init_internal::gatherTree(env, git, tree); !s.ok()) return s;
  // The configuration file is a name of the tree once it is written, and
  // judged where ".yml" is an ending.
  const std::string_view configName = kConfigFileName;
  const bool ymlFiles =
      std::any_of(tree.files.begin(), tree.files.end(), [&](const FileName& file) {
        return init_internal::endingsOf(tree.nameOf(file)).single == ".yml";
      });
  if (!tree.folders.empty() && ymlFiles) {
    tree.files.push_back(FileName{0, tree.arena.size(), configName.size()});
    tree.arena.append(configName);
  }

  std::string& text = inference.config;
  text =
      "# Inferred by quorvel --init from the names below this folder. Each key's\n"
      "# comment tells how many of the names it judges pass its rules; names with\n"
      "# none of these endings are not judged.\n";
  if (!tree.folders.empty()) {
    const InferredKeys keys = init_internal::inferKeys(tree);
    text += lsText(keys);
    inference.unkeyableFolders = keys.unkeyable;
  }
  text += std::string(kIgnoreKey) + ":\n";
  // git's own names are left out even where git comes later.
  std::vector<std::string>& entries = tree.ignoreEntries;
  if (std::find(entries.begin(), entries.end(), ".git") == entries.end()) {
    entries.insert(entries.begin(), ".git");
  }
  // The walk kept only entries that can be written.
  for (const std::string& entry : entries) text += "  - " + *yamlScalar(entry) + "\n";
  inference.unwritableIgnores = tree.unwritableIgnores;
  return inference;
}

Result<std::string> runInit(Env& env, const std::string& path) {
  // Nothing is walked or run for a file that won't be written; the create
  // at the end still refuses one made in the meantime.
  if (env.statPath(path, false).ok()) return fileExists(path);
  Result<Inference> inferred = inferConfig(env);
  if (!inferred.ok()) return inferred.status();
  const Inference& inference = inferred.value();

  Config config;
  std::string normalized = inference.config;
  normalizeConfig(normalized.data(), normalized.size(), kUnixSeparator, kSeparator);
  if (Status s = decodeConfig(normalized, config); !s.ok()) return s;
  if (Status s = env.createNewFile(path, inference.config); !s.ok()) return s;

  Linter linter(&env);
  if (Status s = linter.Run(config); !s.ok()) return s;

  std::string out = "Wrote " + path + ":\n\n" + inference.config + "\n" + inference.gitNote + "\n";
  if (inference.unwritableIgnores > 0) {
    out += std::to_string(inference.unwritableIgnores) +
           " paths to leave out have names that a configuration can't hold; they are judged.\n";
  }
  if (inference.unkeyableFolders > 0) {
    out += std::to_string(inference.unkeyableFolders) +
           " folders with a style of their own have paths that no key can hold; the keys above "
           "judge their names.\n";
  }
  const auto& errors = linter.getErrors();
  if (errors.empty()) {
    out += "A run with it reports no name now, and exits with status 0.\n";
    return out;
  }
  out += "A run with it reports " + std::to_string(errors.size()) +
         (errors.size() == 1 ? " name" : " names") + " now, and exits with status 1:\n";
  ReportFormatter report;
  const std::time_t now = env.now();
  for (const auto& error : errors) out += formatLogLine(now, report.line(*error));
  return out;
}

}  // namespace quorvel
