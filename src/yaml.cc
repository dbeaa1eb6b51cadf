#include "yaml.h"

#include "config.h"

namespace quorvel {

// Placeholder until the reader exists: every file decodes as empty.
Status decodeConfig(std::string_view, Config&) { return Status(); }

}  // namespace quorvel
