// The walk of `quorvel --init` that gathers the tree's names, and the
// question to git of what it ignores.
#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config_names.h"
#include "env.h"
#include "index.h"
#include "init_internal.h"
#include "log.h"
#include "os.h"
#include "project_folders.h"
#include "walk.h"
#include "yaml_write.h"

namespace quorvel::init_internal {
namespace {

constexpr std::string_view kGitignoreName = ".gitignore";

// The walk's visitor: keeps the folders and the file names, and leaves out
// what is not the project's.
class GatherVisitor final : public WalkVisitor {
 public:
  GatherVisitor(GatheredTree& tree, const GitIgnoredPaths* gitIgnored, bool outputFoldersOut)
      : tree_(tree), gitIgnored_(gitIgnored), outputFoldersOut_(outputFoldersOut) {}

  Status visit(std::string_view path, std::size_t depth, EntryKind kind) override {
    std::vector<Folder>& folders = tree_.folders;
    if (depth == 0) {
      folders.push_back(Folder{0, 0, "", true, true});
      stack_.assign(1, 0);
      tree_.ecosystems.assign(ecosystems().size(), false);
      return Status();
    }
    const std::string_view name = baseName(path);
    if (kind == EntryKind::kDirectory) noteFolder(name);
    if (leftOut(path, name, kind == EntryKind::kDirectory)) {
      std::string entry = ignoreEntry(path);
      // What no ignore entry can name stays in, and is judged.
      if (yamlWritable(entry)) {
        tree_.ignoreEntries.push_back(std::move(entry));
        tree_.ignoredFolders.push_back(kind == EntryKind::kDirectory);
        return Status();
      }
      ++tree_.unwritableIgnores;
    }
    const std::uint32_t parent = stack_[depth - 1];
    if (kind != EntryKind::kDirectory) noteFile(path, name, kind);
    if (kind == EntryKind::kDirectory) {
      stack_.resize(depth);
      stack_.push_back(static_cast<std::uint32_t>(folders.size()));
      // A key's path is written with "/" between its names, and a path
      // that holds one can't be written with escapes.
      const bool free = (parent == 0 || folders[parent].nests) && !isPatternKey(name);
      part_.clear();
      if (parent != 0) part_.push_back(kUnixSeparator);
      part_.append(name);
      const bool keyable = free && yamlWritable(part_);
      part_.assign(name);
      part_.push_back(kUnixSeparator);
      folders.push_back(Folder{parent, 0, std::string(name), keyable, free && yamlWritable(part_)});
    } else if (kind != EntryKind::kUnknown) {
      tree_.files.push_back(FileName{parent, tree_.arena.size(), name.size()});
      tree_.arena.append(name);
    }
    return Status();
  }

  bool skipsEntries(std::string_view path) const override {
    return leftOut(path, baseName(path), true) && yamlWritable(ignoreEntry(path));
  }

 private:
  // The ignore entry of the walked path `path`.
  static std::string ignoreEntry(std::string_view path) {
    std::string entry(path);
    if (kSeparator != kUnixSeparator) {
      std::replace(entry.begin(), entry.end(), kSeparator, kUnixSeparator);
    }
    return entry;
  }

  // The folder of the walked path `path`, with "/" between names.
  static std::string folderOf(std::string_view path) {
    const std::size_t end = path.rfind(kSeparator);
    return end == std::string_view::npos ? std::string() : ignoreEntry(path.substr(0, end));
  }

  // An ecosystem is in the tree where a folder that its tools fill is.
  void noteFolder(std::string_view name) {
    const std::span<const Ecosystem> all = ecosystems();
    for (std::size_t i = 0; i < all.size(); ++i) {
      for (const auto* names : {&all[i].anywhere, &all[i].anywhereFound, &all[i].besideMarker}) {
        for (std::string_view folder : *names) {
          if (!matchesFolderName(folder, name)) continue;
          tree_.ecosystems[i] = true;
          if (names == &all[i].anywhereFound) tree_.foldersFound.insert(folder);
        }
      }
    }
  }

  // A marker of an ecosystem, or a .gitignore, which git reads only where
  // it is a file of its own (a link is not followed).
  void noteFile(std::string_view path, std::string_view name, EntryKind kind) {
    if (name == kGitignoreName) {
      if (kind == EntryKind::kOther) {
        tree_.gitignores.push_back(TreeFile{std::string(path), folderOf(path)});
      }
      return;
    }
    const std::span<const Ecosystem> all = ecosystems();
    for (std::size_t i = 0; i < all.size(); ++i) {
      for (std::string_view marker : all[i].markers) {
        if (!matchesFolderName(marker, name)) continue;
        tree_.ecosystems[i] = true;
        if (!all[i].besideMarker.empty() || !all[i].besideMarkerIfNew.empty()) {
          tree_.markers.push_back(TreeFile{std::string(path), folderOf(path), i});
        }
        break;
      }
    }
  }

  bool leftOut(std::string_view path, std::string_view name, bool isDir) const {
    if (isVersionControlName(name)) return true;
    if (isDir && (isToolFolder(name) || (outputFoldersOut_ && isOutputFolder(name)))) {
      return true;
    }
    return gitIgnored_ != nullptr && gitIgnored_->find(path) != gitIgnored_->end();
  }

  GatheredTree& tree_;
  const GitIgnoredPaths* gitIgnored_;
  bool outputFoldersOut_;
  std::vector<std::uint32_t> stack_;
  std::string part_;
};

// How long git may take to answer. ls-files lists every folder outside the
// index that no ignore rule leaves out, and reads each .gitignore on its
// way: with the tree in the cache, 20,000 folders of 200,000 files take
// some 0.2 s, but with a cold cache each folder may cost a read of the
// disk (a seek of some 10 ms on a spinning one), so that a large tree takes
// seconds on a solid-state disk and tens of them on a spinning one. A git
// stopped early costs only what it would have left out, and this is the
// wait that a tree which blocks git imposes: a minute.
constexpr std::chrono::seconds kGitTimeLimit{60};

}  // namespace

// git reads settings that the tree brings: its .git/config (or that of the
// repository that a ".git" file names, anywhere), the files that includes,
// its info folder. None of them may make git run a program. Those that
// `ls-files` could run are overridden on the command line, which git reads
// last: the file-system monitor (the empty value is false to every git that
// knows the setting), hooks (post-index-change runs where the index is
// written) and the pager; and a bare repository is taken for one only when
// named, never found. The environment stops what no single setting can:
// with no transport allowed, the fetch that a partial clone makes for what
// it lacks (ls-files reads the trees of a sparse index, and a .gitignore
// kept in the index alone) starts no ssh, remote helper, upload-pack,
// proxy, askpass or credential helper, and newer gits try none; no prompt,
// pager or editor either. ls-files converts no content and shows no
// differences, so filter drivers, textconv and external diffs don't apply.
// The rest of the environment (GIT_DIR, GIT_CONFIG_*) is the user's, which
// a tree can't set.
//
// git may still wait forever on what the tree gives it to read (a FIFO
// named .gitignore, or one that an include of .git/config names, or a
// terminal), which no setting prevents: it is stopped after kGitTimeLimit.

namespace {

// Runs git with the arguments `args`, so that it runs no program.
Result<ProgramOutput> runGit(Env& env, std::initializer_list<const char*> args) {
  std::vector<std::string> argv = {"git", "--no-pager",
                                   "-c",  "core.fsmonitor=",
                                   "-c",  "core.hooksPath=/dev/null",
                                   "-c",  "safe.bareRepository=explicit"};
  argv.insert(argv.end(), args.begin(), args.end());
  return env.runProgram(argv,
                        {"GIT_ALLOW_PROTOCOL=", "GIT_NO_LAZY_FETCH=1", "GIT_TERMINAL_PROMPT=0",
                         "GIT_PAGER=cat", "GIT_EDITOR=:", "GIT_SEQUENCE_EDITOR=:"},
                        kGitTimeLimit);
}

// The line that tells, where the working directory is a folder below the
// root of its work tree, where that root is; empty at the root, or where
// git's answer is not the two lines of its root and the folder's path.
std::string workTreeNote(Env& env) {
  Result<ProgramOutput> run = runGit(env, {"rev-parse", "--show-toplevel", "--show-prefix"});
  if (!run.ok() || run.value().status != 0) return {};
  const std::string& out = run.value().out;
  const std::size_t first = out.find('\n');
  if (first == std::string::npos || out.find('\0') != std::string::npos || out.back() != '\n' ||
      out.find('\n', first + 1) != out.size() - 1 || first + 1 == out.size() - 1) {
    return {};
  }
  return "\ngit: this folder is below the root of its git work tree, " +
         escapeControls(std::string_view(out).substr(0, first)) +
         "; quorvel reads only the .quorvel.yml of the folder it runs in, so run it from here.";
}

}  // namespace

GitAnswer askGit(Env& env) {
  GitAnswer answer;
  Result<ProgramOutput> run =
      runGit(env, {"ls-files", "-z", "--others", "--ignored", "--exclude-standard", "--directory"});
  if (!run.ok()) {
    answer.note =
        "git: not run (" + run.status().message() + "); only the usual folders are left out.";
    return answer;
  }
  if (run.value().status != 0) {
    answer.note =
        "git: no git work tree here (git ls-files failed); only the usual folders are left out.";
    return answer;
  }
  answer.used = true;
  const std::string& out = run.value().out;
  for (std::size_t start = 0; start < out.size();) {
    std::size_t end = out.find('\0', start);
    if (end == std::string::npos) end = out.size();
    std::string path = out.substr(start, end - start);
    while (!path.empty() && path.back() == kUnixSeparator) path.pop_back();
    if (kSeparator != kUnixSeparator) {
      std::replace(path.begin(), path.end(), kUnixSeparator, kSeparator);
    }
    if (!path.empty()) answer.ignored.insert(std::move(path));
    start = end + 1;
  }
  answer.note = "git: what git ignores is left out too (" + std::to_string(answer.ignored.size()) +
                " paths)." + workTreeNote(env);
  return answer;
}

Status gatherTree(Env& env, const GitAnswer& git, GatheredTree& tree) {
  GatherVisitor visitor(tree, git.used ? &git.ignored : nullptr, !git.used);
  WalkOptions options;
  options.env = &env;
  return walkTree(kRootPath, visitor, options);
}

}  // namespace quorvel::init_internal
