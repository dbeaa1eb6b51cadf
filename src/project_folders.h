// Names of folders that hold no names of the project's own: those of
// version control, and those that package managers, tools, caches and builds
// fill. `--init` leaves them out of a first configuration, and `--explain`
// tells when one of them is judged or expected.
#pragma once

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

// What makes a folder one that installs and builds fill, never one of the
// project's own: its name wherever it stands (node_modules, __pycache__,
// .venv, *.egg-info...), its name beside the file of the tool that fills
// it (target beside Cargo.toml, vendor beside composer.json), or nothing.
// Folders where projects keep copies of other code that they may edit
// (vendor elsewhere, third_party) and build output that some projects
// keep sources in (build, dist) are none.
enum class DependencyFolder { kNone, kAnywhere, kBesideItsManifest };
DependencyFolder isDependencyFolder(std::string_view name);
// For kBesideItsManifest: the file beside the folder `name`.
std::string_view dependencyManifest(std::string_view name);

}  // namespace quorvel
