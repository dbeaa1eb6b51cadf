// `quorvel --init`: the configuration written from what the walk gathered
// (init_gather.cc) and what was inferred of it (init_infer.cc), and the run
// with it.
#include "init.h"

#include <algorithm>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "config.h"
#include "env.h"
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
std::string lsText(const InferredKeys& inferred, const init_internal::LeftOut& leftOut) {
  std::unordered_set<std::string_view> rootEndings;
  std::unordered_set<std::string> written;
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
    written.insert(path);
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
  // Keys that give no rules to the folders they match, and to all below;
  // a key that an inferred one has written already stays as inferred.
  const auto emptyKeys = [&written](std::string_view comment,
                                    const std::vector<std::string>& keys) {
    std::string text;
    for (const std::string& key : keys) {
      if (written.count(key) == 0) text += "  " + *yamlKey(key, "  ") + " {}\n";
    }
    return text.empty() ? text : std::string(comment) + text;
  };
  folderKeys += emptyKeys(
      "# The folders that the tools of the tree's ecosystems fill, wherever they appear:\n",
      leftOut.toolKeys);
  folderKeys +=
      emptyKeys("# What the .gitignore files name, wherever it appears:\n", leftOut.gitignoreKeys);
  if (rootKeys.empty() && folderKeys.empty()) return std::string(kLsKey) + ": {}\n";
  return std::string(kLsKey) + ":\n" + rootKeys + folderKeys;
}

// The comment line that tells of a .gitignore line not carried over.
std::string notCarriedLine(const init_internal::NotCarried& note) {
  std::string line = "#   " + yamlComment(note.where);
  if (note.line != 0) line += ", line " + std::to_string(note.line);
  if (!note.pattern.empty()) line += ", `" + yamlComment(note.pattern) + "`";
  return line + ": " + note.reason + "\n";
}

// The comment lines for the .gitignore lines not carried over, in the
// order given (by file, then line). Where more than a few lines of one
// file share a reason, as a generated file's list of negations does, they
// take one comment line with their line numbers, so the comment stays in
// proportion to the files rather than to their lines.
std::string notCarriedText(const std::vector<init_internal::NotCarried>& notes) {
  constexpr std::size_t kMostApart = 3;
  std::string text;
  for (std::size_t first = 0; first < notes.size();) {
    std::size_t end = first + 1;
    while (end < notes.size() && notes[end].where == notes[first].where &&
           notes[end].reason == notes[first].reason && notes[end].line != 0) {
      ++end;
    }
    if (end - first <= kMostApart || notes[first].line == 0) {
      for (; first < end; ++first) text += notCarriedLine(notes[first]);
      continue;
    }
    // Line numbers, with runs of consecutive ones as ranges.
    std::string lines;
    for (std::size_t i = first; i < end;) {
      std::size_t last = i;
      while (last + 1 < end && notes[last + 1].line == notes[last].line + 1) ++last;
      if (!lines.empty()) lines += ", ";
      lines += std::to_string(notes[i].line);
      if (last > i) lines += "-" + std::to_string(notes[last].line);
      i = last + 1;
    }
    text += "#   " + yamlComment(notes[first].where) + ", " + std::to_string(end - first) +
            " lines (" + lines + "): " + notes[first].reason + "\n";
    first = end;
  }
  return text;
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
  // git's own names are left out even where git comes later.
  std::vector<std::string>& entries = tree.ignoreEntries;
  if (std::find(entries.begin(), entries.end(), ".git") == entries.end()) {
    entries.insert(entries.begin(), ".git");
    tree.ignoredFolders.insert(tree.ignoredFolders.begin(), true);
  }
  const init_internal::LeftOut leftOut = init_internal::leaveOut(env, tree);
  if (!tree.folders.empty()) {
    const InferredKeys keys = init_internal::inferKeys(tree);
    text += lsText(keys, leftOut);
    inference.unkeyableFolders = keys.unkeyable;
  }
  text += std::string(kIgnoreKey) + ":\n";
  // The walk kept only entries that can be written.
  const auto addEntries = [&text](const std::vector<std::string>& list) {
    for (const std::string& entry : list) text += "  - " + *yamlScalar(entry) + "\n";
  };
  addEntries(entries);
  if (!leftOut.toolEntries.empty()) {
    text += "# The folders that the tools of the tree's ecosystems fill beside their files:\n";
    addEntries(leftOut.toolEntries);
  }
  if (!leftOut.gitignoreEntries.empty()) {
    text += "# What the .gitignore files name by its path, before it exists:\n";
    addEntries(leftOut.gitignoreEntries);
  }
  if (!leftOut.notCarried.empty()) {
    text +=
        "# Not carried over from the .gitignore files: what these lines name is judged\n"
        "# wherever it is not left out above.\n";
    text += notCarriedText(leftOut.notCarried);
  }
  inference.notCarried = leftOut.notCarried.size();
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
  if (inference.notCarried > 0) {
    out += "Not carried over from the .gitignore files: " + std::to_string(inference.notCarried) +
           " (the comments at the end of the file tell which, and why).\n";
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
