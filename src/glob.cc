#include "glob.h"

namespace quorvel {

// Placeholder until the expander exists: no pattern matches anything.
Result<std::vector<std::string>> expandGlob(std::string_view) {
  return std::vector<std::string>();
}

}  // namespace quorvel
