// What an entry of a directory is, as a listing or a status read tells.
#pragma once

#include <cstdint>

namespace quorvel {

// What an entry is, a final symbolic link not followed, or, in a status
// that follows links, what it leads to. kUnknown: not known, because the
// listing does not tell or the entry's status could not be read.
enum class EntryKind : std::uint8_t { kUnknown, kDirectory, kLink, kOther };

}  // namespace quorvel
