// The text of patterns: groups delimited by their braces and commas, groups
// spelled out into the patterns that they stand for, the literal base of a
// pattern key cut off and cleaned, and one component matched as a whole.
#include <algorithm>
#include <unordered_set>
#include <utility>

#include "glob_internal.h"
#include "glob_testing.h"

namespace quorvel {
namespace {

// Bounds on spelling out the groups of the few patterns that the automaton
// does not take (Program::compileRest), whose count grows as the product of
// the groups' sizes: in number, and in bytes, which is what matching them
// costs per entry.
constexpr std::size_t kMaxAlternatives = 10000;
constexpr std::size_t kAlternativeBytesPerByte = 64;
constexpr std::size_t kMaxAlternativeBytes = std::size_t{1} << 16;

// Where a scan for braces goes on from `text[i]`: past it and the
// character it escapes, or `i` itself when it escapes nothing. Classes
// don't count: a group is delimited before the classes in its text are
// read, so a "[" protects no brace or comma.
std::size_t skipEscape(std::string_view text, std::size_t i, bool escapes) {
  return escapes && text[i] == '\\' ? i + 2 : i;
}

}  // namespace

Status syntaxError() { return Status::failure("syntax error in pattern"); }

bool scanGroup(std::string_view text, std::size_t open, bool escapes, Group* group, bool* slash) {
  group->open = open;
  group->commas.clear();
  *slash = false;
  std::size_t depth = 0;
  std::size_t j = open;
  while (j < text.size()) {
    if (const std::size_t next = skipEscape(text, j, escapes); next != j) {
      j = next;
      continue;
    }
    const char d = text[j];
    if (d == kSlash) {
      *slash = true;
    } else if (d == '{') {
      ++depth;
    } else if (d == '}') {
      if (--depth == 0) {
        group->close = j;
        return true;
      }
    } else if (d == ',' && depth == 1) {
      group->commas.push_back(j);
    }
    ++j;
  }
  return false;
}

bool findSpanningGroup(std::string_view text, bool escapes, Group* group) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (const std::size_t next = skipEscape(text, i, escapes); next != i) {
      i = next;
      continue;
    }
    if (text[i] != '{') {
      ++i;
      continue;
    }
    bool slash = false;
    if (!scanGroup(text, i, escapes, group, &slash)) return false;
    if (slash) return true;
    i = group->close + 1;
  }
  return false;
}

void spellGroup(const std::string& text, Group group, std::vector<std::string>* out) {
  group.commas.push_back(group.close);
  std::size_t from = group.open + 1;
  for (const std::size_t end : group.commas) {
    std::string alternative = text.substr(0, group.open);
    alternative.append(text, from, end - from);
    alternative.append(text, group.close + 1);
    out->push_back(std::move(alternative));
    from = end + 1;
  }
}

namespace {

// The group of `text` to spell out so that what is left compiles: the one
// that a class depends on, or the first that spans components.
bool groupToSpell(const std::string& text, const Program& program, bool escapes, Group* group) {
  bool slash = false;
  if (program.undecidedGroup() != kNone) {
    return scanGroup(text, program.undecidedGroup(), escapes, group, &slash);
  }
  return findSpanningGroup(text, escapes, group);
}

}  // namespace

Status spellOut(std::string text, bool escapes, std::vector<std::string>* patterns) {
  const std::size_t maxBytes = kAlternativeBytesPerByte * text.size() + kMaxAlternativeBytes;
  // Each pattern with whether it compiles as it is.
  std::vector<std::pair<std::string, bool>> current;
  current.emplace_back(std::move(text), false);
  std::vector<std::pair<std::string, bool>> next;
  std::vector<std::string> spelled;
  std::unordered_set<std::string> seen;
  Program program;
  Group group;
  for (bool expanded = true; expanded;) {
    expanded = false;
    next.clear();
    seen.clear();
    std::size_t bytes = 0;
    for (auto& [pattern, compiles] : current) {
      spelled.clear();
      const bool spells = !compiles && !program.compileRest(pattern, escapes) &&
                          groupToSpell(pattern, program, escapes, &group);
      if (spells) {
        spellGroup(pattern, group, &spelled);
        expanded = true;
      } else {
        spelled.push_back(std::move(pattern));
      }
      for (std::string& alternative : spelled) {
        if (!seen.insert(alternative).second) continue;
        bytes += alternative.size();
        next.emplace_back(std::move(alternative), !spells);
        if (next.size() > kMaxAlternatives || bytes > maxBytes) {
          return Status::failure("too many alternatives in pattern");
        }
      }
    }
    current.swap(next);
  }
  patterns->clear();
  for (auto& [pattern, compiles] : current) patterns->push_back(std::move(pattern));
  return Status();
}

namespace {

// The position of the "/" that ends the literal base of `pattern`: the last
// one before the first special character, or kNone.
std::size_t literalBaseEnd(std::string_view pattern, bool escapes) {
  std::size_t stop = 0;
  while (stop < pattern.size()) {
    const char c = pattern[stop];
    if (c == '*' || c == '?' || c == '[' || c == '{' || (escapes && c == '\\')) break;
    ++stop;
  }
  return stop == 0 ? kNone : pattern.rfind(kSlash, stop - 1);
}

// `base` cleaned lexically as a path relative to the working directory
// ("." and empty components dropped, ".." folded into its parent where
// there is one) and joined with the separator; empty for the directory
// itself.
std::string cleanBase(std::string_view base) {
  std::vector<std::string_view> parts;
  while (!base.empty()) {
    const std::size_t slash = base.find(kSlash);
    const std::string_view part = base.substr(0, slash);
    base = slash == kNone ? std::string_view() : base.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == ".." && !parts.empty() && parts.back() != "..") {
      parts.pop_back();
    } else {
      parts.push_back(part);
    }
  }
  std::string cleaned;
  for (const std::string_view part : parts) {
    if (!cleaned.empty()) cleaned.push_back(kSeparator);
    cleaned.append(part);
  }
  return cleaned;
}

}  // namespace

namespace {

// What the text of a component can be so far on the ways through the
// groups that have met no special character yet: empty, ".", "..", or
// anything else, as bits.
enum DotState : unsigned {
  kEmptyText = 1,
  kDotText = 2,
  kDotDotText = 4,
  kOtherText = 8,
};

// Whether some way through the groups of `text[from, ...)`, the rest of a
// pattern below its base, ends a component with "/" before the literal
// base of the text that it spells out ends (at a special character, as
// literalBaseEnd reads it), where that component is one that cleanBase
// drops or folds. One pass, without recursion: a group's alternatives
// each start from the states at its "{", and the states after its "}" are
// those that they end in.
bool cleansWithGroups(std::string_view text, std::size_t from, bool escapes) {
  // Which "{" have their "}", and so delimit a group.
  std::vector<bool> closes(text.size(), false);
  std::vector<std::size_t> open;
  for (std::size_t i = from; i < text.size(); ++i) {
    if (escapes && text[i] == '\\') {
      ++i;
    } else if (text[i] == '{') {
      open.push_back(i);
    } else if (text[i] == '}' && !open.empty()) {
      closes[open.back()] = true;
      open.pop_back();
    }
  }
  struct Frame {
    unsigned in;   // The states at the "{".
    unsigned out;  // Those that the alternatives so far end in.
  };
  std::vector<Frame> frames;
  unsigned states = kEmptyText;
  for (std::size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (escapes && c == '\\') {
      states = 0;
      ++i;
    } else if (c == '{' && closes[i]) {
      frames.push_back(Frame{states, 0});
    } else if (c == ',' && !frames.empty()) {
      frames.back().out |= states;
      states = frames.back().in;
    } else if (c == '}' && !frames.empty()) {
      states |= frames.back().out;
      frames.pop_back();
    } else if (c == '*' || c == '?' || c == '[' || c == '{') {
      states = 0;
    } else if (c == kSlash) {
      if ((states & (kEmptyText | kDotText | kDotDotText)) != 0) return true;
      if (states != 0) states = kEmptyText;
    } else if (c == '.') {
      unsigned next = states & kOtherText;
      if ((states & kEmptyText) != 0) next |= kDotText;
      if ((states & kDotText) != 0) next |= kDotDotText;
      if ((states & kDotDotText) != 0) next |= kOtherText;
      states = next;
    } else if (states != 0) {
      states = kOtherText;
    }
    if (states == 0 && frames.empty()) return false;
  }
  return false;
}

// `text` cut at the end of its literal base, as written.
SplitPattern splitText(std::string text) {
  const std::size_t baseEnd = literalBaseEnd(text, kGlobEscapes);
  if (baseEnd == kNone) return SplitPattern{std::string(), std::move(text)};
  return SplitPattern{cleanBase(std::string_view(text).substr(0, baseEnd)),
                      text.substr(baseEnd + 1)};
}

}  // namespace

Status splitPattern(std::string_view pattern, std::vector<SplitPattern>* splits) {
  splits->clear();
  std::string text(pattern);
  if constexpr (!kGlobEscapes) std::replace(text.begin(), text.end(), '\\', kSlash);
  const std::size_t maxBytes = kAlternativeBytesPerByte * text.size() + kMaxAlternativeBytes;
  // Depth first, the first alternative first: the order in which the
  // texts spelled out would be expanded in turn.
  std::vector<std::string> pending;
  pending.push_back(std::move(text));
  // Every text once: identical texts are expanded alike. The texts made
  // are bounded in number and in bytes, as spellOut bounds them.
  std::unordered_set<std::string> seen;
  std::vector<std::string> alternatives;
  std::size_t made = 1;
  std::size_t bytes = pending.back().size();
  while (!pending.empty()) {
    std::string next = std::move(pending.back());
    pending.pop_back();
    const std::size_t baseEnd = literalBaseEnd(next, kGlobEscapes);
    const std::size_t restStart = baseEnd == kNone ? 0 : baseEnd + 1;
    if (!cleansWithGroups(next, restStart, kGlobEscapes)) {
      splits->push_back(splitText(std::move(next)));
      continue;
    }
    // Only a group can make such a component: the rest holds no "/"
    // before its first special character, and the first of those is the
    // group's "{".
    Group group;
    bool slash = false;
    scanGroup(next, next.find('{', restStart), kGlobEscapes, &group, &slash);
    alternatives.clear();
    spellGroup(next, group, &alternatives);
    const std::size_t from = pending.size();
    for (std::string& alternative : alternatives) {
      if (!seen.insert(alternative).second) continue;
      bytes += alternative.size();
      if (++made > kMaxAlternatives || bytes > maxBytes) {
        return Status::failure("too many alternatives in pattern");
      }
      pending.push_back(std::move(alternative));
    }
    std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(from), pending.end());
  }
  return Status();
}

std::vector<std::string> baseNamesOf(const std::string& base) {
  std::vector<std::string> names;
  for (std::size_t start = 0; start < base.size();) {
    std::size_t end = base.find(kSeparator, start);
    if (end == std::string::npos) end = base.size();
    names.push_back(base.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

bool baseLeavesTree(const std::string& base) {
  return base == ".." || base.starts_with(std::string("..") + kSeparator);
}

Result<bool> matchComponent(std::string_view pattern, std::string_view name, bool escapes) {
  thread_local Program program;
  switch (program.compileComponent(pattern, escapes)) {
    case Program::Compiled::kOk:
      return program.matches(name);
    case Program::Compiled::kMalformed:
      return syntaxError();
    case Program::Compiled::kUndecided:
      break;
  }
  // A class depends on the way through a group: the name matches when it
  // matches one of the patterns that the group spells out.
  Group group;
  bool slash = false;
  std::vector<std::string> patterns;
  const std::string text(pattern);
  if (!scanGroup(text, program.undecidedGroup(), escapes, &group, &slash)) return syntaxError();
  spellGroup(text, group, &patterns);
  bool matched = false;
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    switch (program.compileComponent(patterns[i], escapes)) {
      case Program::Compiled::kOk:
        matched = matched || program.matches(name);
        break;
      case Program::Compiled::kMalformed:
        return syntaxError();
      case Program::Compiled::kUndecided:
        if (patterns.size() > kMaxAlternatives) {
          return Status::failure("too many alternatives in pattern");
        }
        const std::string spelled = patterns[i];
        if (!scanGroup(spelled, program.undecidedGroup(), escapes, &group, &slash)) {
          return syntaxError();
        }
        spellGroup(spelled, group, &patterns);
    }
  }
  return matched;
}

}  // namespace quorvel
