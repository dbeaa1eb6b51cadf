#include "project_folders.h"

#include <algorithm>
#include <iterator>

namespace quorvel {
namespace {

constexpr std::string_view kVersionControlNames[] = {".git",   ".hg", ".svn",   ".bzr",
                                                     "_darcs", "CVS", ".pijul", ".jj"};

constexpr std::string_view kToolFolders[] = {"node_modules",  "bower_components",
                                             "jspm_packages", ".pnpm-store",
                                             ".yarn",         "vendor",
                                             "_vendor",       "third_party",
                                             "third-party",   "thirdparty",
                                             "3rdparty",      "__pycache__",
                                             ".venv",         "venv",
                                             ".tox",          ".nox",
                                             ".eggs",         ".mypy_cache",
                                             ".pytest_cache", ".ruff_cache",
                                             ".hypothesis",   ".gradle",
                                             ".next",         ".nuxt",
                                             ".svelte-kit",   ".parcel-cache",
                                             ".turbo",        ".angular",
                                             ".dart_tool",    ".nyc_output",
                                             ".terraform",    ".sass-cache",
                                             ".stack-work",   "dist-newstyle",
                                             ".bundle",       ".cache"};

constexpr std::string_view kOutputFolders[] = {"build",    "dist",    "target", "out",
                                               "coverage", "htmlcov", "_build"};

template <std::size_t N>
bool isOneOf(std::string_view name, const std::string_view (&names)[N]) {
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

}  // namespace

bool isVersionControlName(std::string_view name) { return isOneOf(name, kVersionControlNames); }

bool isToolFolder(std::string_view name) {
  return isOneOf(name, kToolFolders) || name.ends_with(".egg-info");
}

bool isOutputFolder(std::string_view name) { return isOneOf(name, kOutputFolders); }

}  // namespace quorvel
