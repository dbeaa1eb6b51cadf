#include "rule_regex.h"

namespace quorvel {

Rule* RuleRegex::Init() {
  Name = "regex";
  return this;
}

std::string RuleRegex::GetErrorMessage() {
  std::string name = GetName();
  return name + " (" + getRegexPattern() + ")";
}

Status RuleRegex::SetParameters(const std::vector<std::string>& params) {
  std::unique_lock<std::shared_mutex> lock(mutex_);
  if (params.empty()) return Status::failure("regex pattern not exists");
  if (params[0].empty()) return Status::failure("regex pattern is empty");
  RegexPattern = params[0];
  return Status();
}

std::string RuleRegex::getRegexPattern() {
  std::shared_lock<std::shared_mutex> lock(mutex_);
  return RegexPattern;
}

// Placeholder until the expression engine is wired in.
Result<bool> RuleRegex::Validate(std::string_view) { return false; }

}  // namespace quorvel
