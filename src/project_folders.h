// Names of folders that hold no names of the project's own: those of
// version control, and those that package managers, tools, caches and builds
// fill. `--init` leaves them out of a first configuration, and `--explain`
// tells when one of them is judged or expected.
#pragma once

#include <span>
#include <string_view>

namespace quorvel {

// .git, .hg, .svn... (for worktrees and submodules, .git may be a file).
bool isVersionControlName(std::string_view name);

// node_modules, vendor, __pycache__, .venv, *.egg-info...: filled by
// package managers, tools and caches wherever they stand.
bool isToolFolder(std::string_view name);

// build, dist, target...: usually written by builds, but some projects keep
// sources of their own there.
bool isOutputFolder(std::string_view name);

// The folders that the tools of one ecosystem fill, and the files that show
// the ecosystem is there. A name may hold one "*", which stands for any run
// of characters ("requirements*.txt", "*.egg-info").
struct Ecosystem {
  // Files that only a project of the ecosystem has.
  std::span<const std::string_view> markers;
  // Folders that its tools make wherever they work: nested packages,
  // caches beside every source folder.
  std::span<const std::string_view> anywhere;
  // Folders that some of its tools make wherever they work, where a
  // project uses them: left out where the tree shows one.
  std::span<const std::string_view> anywhereFound;
  // Folders that its tools make beside a marker alone.
  std::span<const std::string_view> besideMarker;
  // Folders that its tools make beside a marker, under a name that
  // projects also give folders of their own: left out only where the tree
  // has none yet, or leaves it out already.
  std::span<const std::string_view> besideMarkerIfNew = {};
};

// Every ecosystem whose folders `--init` leaves out, in the order written.
std::span<const Ecosystem> ecosystems();

// Whether `name` is `pattern` of an Ecosystem, its "*" any run of
// characters.
bool matchesFolderName(std::string_view pattern, std::string_view name);

}  // namespace quorvel
