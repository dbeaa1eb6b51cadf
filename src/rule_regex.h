// RuleRegex: the "regex" rule, which accepts a name when the whole name
// matches the RE2 expression given as the rule's parameter. Every use of
// "regex" in a configuration gets an instance of its own.
//
// The expression is the text "^" + pattern + "$", so the anchors are plain
// text: a pattern that ends in a backslash escapes the dollar sign and is
// anchored at the start only. It is compiled once per pattern, at the first
// Validate, and Validate may run in several threads at once.
#pragma once

#include <memory>

#include "rule.h"

namespace quorvel {

class RuleRegex : public RuleRecord {
 public:
  Rule* Init() override;
  // "regex (PATTERN)", with the pattern as written.
  std::string GetErrorMessage() override;
  // Fails with "regex pattern not exists" for no parameter and "regex
  // pattern is empty" for an empty one, keeping the previous pattern; keeps
  // the first one otherwise, unchanged. A pattern that does not compile is
  // accepted here: its error comes from every Validate.
  Status SetParameters(const std::vector<std::string>& params) override;
  // Whether the expression matches `value`; bytes of `value` that are not
  // valid UTF-8 count as U+FFFD each. Fails with "error parsing regexp:
  // KIND: `FRAGMENT`" when the expression does not compile, FRAGMENT being
  // the part of the anchored expression at fault.
  Result<bool> Validate(std::string_view value) override;

  std::string getRegexPattern();

  std::string RegexPattern;

 private:
  struct Expression;

  // The expression of `pattern`, shared by every instance that was given
  // the same pattern: a configuration may repeat one expression many
  // times, and a compiled program can take megabytes. Each instance keeps
  // its own pattern text for its report.
  static std::shared_ptr<Expression> sharedExpression(const std::string& pattern);

  // The expression of RegexPattern, replaced by each successful
  // SetParameters; null until then.
  std::shared_ptr<Expression> expression_;
};

}  // namespace quorvel
