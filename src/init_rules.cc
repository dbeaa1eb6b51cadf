// The candidate rules of `quorvel --init`, and the rule list that a tally
// of names follows.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config.h"
#include "init_internal.h"
#include "rule.h"

namespace quorvel::init_internal {

const char* const kCandidateText[kCandidates] = {
    "kebabcase",
    "snakecase",
    "camelcase",
    "pascalcase",
    "pointcase",
    "lowercase",
    "regex:[A-Z][A-Z0-9]*([_-][A-Z0-9]+)*",
    "regex:[A-Z][A-Za-z0-9]*",
    "regex:\\.[a-z0-9]+([._-][a-z0-9]+)*",
    "regex:__[a-z0-9]+(_[a-z0-9]+)*__",
    "regex:[a-z]{2,3}([_-][A-Z0-9][A-Za-z0-9]{1,3})?(@[a-z]+)?",
    "regex:[A-Z][A-Z0-9]*([_-][A-Z0-9]+)*[._-][a-z]{2,3}([_-][A-Za-z]{2,4})?",
    "regex:_[a-z0-9]+([_-][a-z0-9]+)*",
    "regex:[\\[(]\\[?(\\.\\.\\.)?[A-Za-z0-9_-]+\\]?[\\])]",
    "regex:[a-z][A-Za-z0-9]*",
    "regex:index",
    "regex:[a-z0-9]+(-[a-z0-9]+)*(\\.[a-z0-9]+(-[a-z0-9]+)*)+",
    "regex:[a-z0-9]+(_[a-z0-9]+)*(\\.[a-z0-9]+(_[a-z0-9]+)*)+",
    "regex:[a-z][A-Za-z0-9]*(\\.[a-z0-9][A-Za-z0-9]*)+",
    "regex:[A-Z][A-Za-z0-9]*(\\.[A-Z0-9][A-Za-z0-9]*)+",
};

Mask besideRules(int form) {
  switch (form) {
    case kAcronymNames:
    case kIndexName:
    case kDottedPascal:
      return bit(kPascal);
    case kCamelAcronyms:
      return bit(kCamel);
    case kDottedKebab:
      return bit(kKebab) | bit(kPoint);
    case kDottedSnake:
      return bit(kSnake) | bit(kPoint);
    case kDottedCamel:
      return bit(kCamel) | bit(kPoint);
    default:
      return 0;
  }
}

Judge::Judge() {
  for (int i = 0; i < kCandidates; ++i) {
    const std::string_view text = kCandidateText[i];
    const std::size_t colon = text.find(':');
    rules_[i] = copyRule(findRule(text.substr(0, colon)), owned_);
    if (colon != std::string_view::npos) {
      (void)rules_[i]->SetParameters({std::string(text.substr(colon + 1))});
    }
  }
}

Mask Judge::mask(std::string_view name) const {
  Mask mask = 0;
  for (int i = 0; i < kCandidates; ++i) {
    Result<bool> valid = rules_[i]->Validate(name);
    if (valid.ok() && valid.value()) mask |= bit(i);
  }
  // A leading dot is no separator of words: ".github" counts for the
  // dot form, not for point or lower case, which would otherwise look
  // as common as the names of the rest of the tree.
  if (!name.empty() && name[0] == '.') mask &= static_cast<Mask>(~(bit(kPoint) | bit(kLower)));
  return mask;
}

namespace {

constexpr std::string_view kSnakeEndings[] = {
    ".py",  ".pyi", ".pyx", ".pxd", ".rb",  ".rake", ".rs",  ".c",   ".h",   ".cc",
    ".cpp", ".cxx", ".hpp", ".hh",  ".go",  ".ex",   ".exs", ".erl", ".hrl", ".sql",
    ".pl",  ".pm",  ".lua", ".ml",  ".mli", ".zig",  ".nim", ".po"};

}  // namespace

bool isSnakeEnding(std::string_view ending) { return isOneOf(ending, kSnakeEndings); }

// The case rule of `order` that passes the most names. Point case, which
// passes one-word names as the others do, leads only where it passes
// clearly more than they do: not for one "jquery.min" among "index" names.
int bestMainRule(const Tally& tally, const Preference& order) {
  int best = -1;
  std::uint32_t bestCount = 0;
  for (const int rule : order) {
    const std::uint32_t count = tally.passing(bit(rule));
    if (rule != kPoint && (best < 0 || count > bestCount)) {
      best = rule;
      bestCount = count;
    }
  }
  const std::uint32_t pointCount = tally.passing(bit(kPoint));
  if (pointCount >= bestCount + std::max<std::uint32_t>(2, tally.total / 20)) best = kPoint;
  return best;
}

namespace {

// Adds to `choice` each form that passes names it fails: the forms that
// may stand beside any case rule where `rule` is the list's first, and
// those offered beside `rule` itself.
void addForms(Choice& choice, const Tally& tally, int candidates, int rule, bool first) {
  for (int form = kFirstForm; form < candidates; ++form) {
    const Mask beside = form < kCandidates ? besideRules(form) : 0;
    if ((beside & bit(rule)) == 0 && !(first && beside == 0)) continue;
    if (tally.passing(choice.mask | bit(form)) > tally.passing(choice.mask)) {
      choice.rules.push_back(form);
      choice.mask |= bit(form);
    }
  }
}

}  // namespace

// The rule list for `tally`: the case rule that the most names follow;
// the regex forms that pass names it fails; a second case rule where more
// than one name in fifty would fail without it and it passes at least two
// of them and one name in twenty, and the forms offered beside it.
Choice chooseList(const Tally& tally, const Preference& order, int candidates) {
  Choice choice;
  const int first = bestMainRule(tally, order);
  choice.rules.push_back(first);
  choice.mask = bit(first);
  addForms(choice, tally, candidates, first, true);
  const std::uint32_t failing = tally.total - tally.passing(choice.mask);
  if (failing > tally.total / 50) {
    // Lower case passes nearly anything: a rule that says more is taken
    // unless lower case passes clearly more names.
    int second = -1;
    std::uint32_t gained = 0;
    for (int rule = 0; rule < kMainRules; ++rule) {
      const std::uint32_t gain =
          tally.passing(choice.mask | bit(rule)) - tally.passing(choice.mask);
      if (gain > gained) {
        second = rule;
        gained = gain;
      }
    }
    const std::uint32_t lowerGain =
        tally.passing(choice.mask | bit(kLower)) - tally.passing(choice.mask);
    if (lowerGain * 4 > gained * 5) {
      second = kLower;
      gained = lowerGain;
    }
    if (second >= 0 && gained >= std::max<std::uint32_t>(2, tally.total / 20)) {
      if (second == kLower && (first == kKebab || first == kSnake || first == kPoint)) {
        // Lower case passes every name that these pass.
        choice.rules.front() = kLower;
        choice.mask = static_cast<Mask>((choice.mask & ~bit(first)) | bit(kLower));
      } else {
        choice.rules.insert(choice.rules.begin() + 1, second);
        choice.mask |= bit(second);
        addForms(choice, tally, candidates, second, false);
      }
    }
  }
  // The forms are kept only where they still pass a name of their own.
  for (std::size_t i = choice.rules.size(); i-- > 1;) {
    const int rule = choice.rules[i];
    const Mask without = static_cast<Mask>(choice.mask & ~bit(rule));
    if (rule >= kFirstForm && tally.passing(without) == tally.passing(choice.mask)) {
      choice.rules.erase(choice.rules.begin() + static_cast<std::ptrdiff_t>(i));
      choice.mask = without;
    }
  }
  // Where the forms pass every name that the case rule passes, the case
  // rule says nothing (README.md: only the upper-case form); a form that
  // widens the case rule itself reads best beside it.
  const auto widens = [&](int form) {
    return form < kCandidates && (besideRules(form) & bit(choice.rules[0])) != 0;
  };
  if (choice.rules.size() > 1 && choice.rules[0] < kFirstForm && choice.rules[1] >= kFirstForm &&
      std::none_of(choice.rules.begin() + 1, choice.rules.end(), widens) &&
      tally.passing(static_cast<Mask>(choice.mask & ~bit(choice.rules[0]))) ==
          tally.passing(choice.mask)) {
    choice.mask &= static_cast<Mask>(~bit(choice.rules[0]));
    choice.rules.erase(choice.rules.begin());
  }
  return choice;
}

}  // namespace quorvel::init_internal
