// A first configuration for a tree, inferred from the names in it
// (`quorvel --init`). The walk leaves out what is not the project's own
// names: version-control folders, the dependency, build and cache folders
// of common ecosystems, and what git ignores, asked of git itself. For
// every file ending and for ".dir" it picks the rule list that the names
// follow, and gives a folder whose names follow a style of their own a key
// of its own.
#pragma once

#include <string>

#include "status.h"

namespace quorvel {

class Env;

// What inferConfig found.
struct Inference {
  // The text of the configuration.
  std::string config;
  // One line (no final line feed) on how git took part: what it left out,
  // or why it did not; below the root of a work tree, a second line that
  // tells where the root is.
  std::string gitNote;
  // Paths that are not the project's names but can't be written as ignore
  // entries (invalid UTF-8, or an escape in a path of more than one name):
  // they stay judged, and counted.
  std::size_t unwritableIgnores = 0;
  // Folders whose names follow a style of their own but whose paths no
  // key can hold: the keys above judge their names.
  std::size_t unkeyableFolders = 0;
  // Lines of the .gitignore files that the configuration does not carry
  // over (and files not read), each told in a comment at its end.
  std::size_t notCarried = 0;
};

// Walks the tree below the working directory of `env` and infers its
// configuration. Fails with a failure of the walk.
Result<Inference> inferConfig(Env& env);

// The whole of `quorvel --init`: infers the configuration, writes it as the
// new file `path` (never replacing one), and lints the tree with it. Gives
// the text to print: the configuration, the note on git, and the report of
// that run as a plain run writes it, with its exit status. Fails with the
// host's error when the file exists or can't be written, or with the run's
// error.
Result<std::string> runInit(Env& env, const std::string& path);

}  // namespace quorvel
