#include "rule_regex.h"

#include <re2/re2.h>

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "unicode.h"

namespace quorvel {

namespace {

constexpr std::size_t kNotFound = std::string_view::npos;

// Longer expressions are refused before RE2 sees them; everything shorter
// is refused only when RE2 refuses it, quietly (RE2::Quiet), for instance
// when its compiled program would outgrow RE2's memory budget. RE2 stops
// walking an expression after a million nodes and then writes to standard
// error whatever its options say; a node takes about a byte of the text at
// least, so this bound keeps every expression well below that.
constexpr std::size_t kMaxExpressionSize = 512 * 1024;

// The size of the valid UTF-8 sequence at `text[pos]`, or 0 when none
// starts there.
std::size_t sequenceSize(std::string_view text, std::size_t pos) {
  std::size_t next = pos;
  decodeUtf8(text, &next);
  // Only an invalid byte reads as a one-byte U+FFFD that is not ASCII.
  return next - pos == 1 && static_cast<unsigned char>(text[pos]) >= 0x80 ? 0 : next - pos;
}

// The offset of the first byte of `text` that starts no valid UTF-8
// sequence, or kNotFound.
std::size_t findInvalidUtf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t size = sequenceSize(text, pos);
    if (size == 0) return pos;
    pos += size;
  }
  return kNotFound;
}

// `text` with every byte from `pos` on that starts no valid sequence
// replaced by U+FFFD, which is how names are decoded everywhere else.
std::string replaceInvalidUtf8(std::string_view text, std::size_t pos) {
  std::string result(text.substr(0, pos));
  while (pos < text.size()) {
    const std::size_t size = sequenceSize(text, pos);
    if (size == 0) {
      result += "\xEF\xBF\xBD";
      ++pos;
    } else {
      result += text.substr(pos, size);
      pos += size;
    }
  }
  return result;
}

// The kind of fault in a compile error. A trailing backslash never reaches
// RE2 at the very end, since "$" follows the pattern.
std::string_view errorKind(RE2::ErrorCode code) {
  switch (code) {
    case RE2::ErrorBadEscape:
      return "invalid escape sequence";
    case RE2::ErrorBadCharClass:
      return "invalid character class";
    case RE2::ErrorBadCharRange:
      return "invalid character class range";
    case RE2::ErrorMissingBracket:
      return "missing closing ]";
    case RE2::ErrorMissingParen:
      return "missing closing )";
    case RE2::ErrorUnexpectedParen:
      return "unexpected )";
    case RE2::ErrorTrailingBackslash:
      return "trailing backslash at end of expression";
    case RE2::ErrorRepeatArgument:
      return "missing argument to repetition operator";
    case RE2::ErrorRepeatSize:
      return "invalid repeat count";
    case RE2::ErrorRepeatOp:
      return "invalid nested repetition operator";
    case RE2::ErrorBadPerlOp:
      return "invalid or unsupported Perl syntax";
    case RE2::ErrorBadUTF8:
      return "invalid UTF-8";
    case RE2::ErrorBadNamedCapture:
      return "invalid named capture";
    case RE2::ErrorPatternTooLarge:
      return "expression too large";
    default:
      return "internal error";
  }
}

std::string parseError(std::string_view kind, std::string_view fragment) {
  std::string message = "error parsing regexp: ";
  message += kind;
  message += ": `";
  message += fragment;
  message += "`";
  return message;
}

}  // namespace

// An anchored expression and, once compile() has run, either its compiled
// form or the error that compiling it gave.
struct RuleRegex::Expression {
  explicit Expression(std::string_view pattern) {
    text.reserve(pattern.size() + 2);
    text += '^';
    text += pattern;
    text += '$';
    // The dollar sign ends the name, not a line: a pattern that sets the
    // multi-line flag ("(?m)a") would otherwise pass "a\nb", matched in
    // part. Where the dollar sign is no anchor (after a trailing
    // backslash, or in a \Q quote) the expression is searched as it is.
    std::size_t backslashes = 0;
    while (backslashes < pattern.size() && pattern[pattern.size() - 1 - backslashes] == '\\') {
      ++backslashes;
    }
    wholeName = backslashes % 2 == 0 && pattern.find("\\Q") == std::string_view::npos;
  }

  // Whether a name matches: the whole of `value`, or from its start where
  // the dollar sign is no anchor.
  bool matches(std::string_view value) const {
    if (wholeName) return re->Match(value, 0, value.size(), RE2::ANCHOR_BOTH, nullptr, 0);
    return RE2::PartialMatch(value, *re);
  }

  // Compiles the expression on the first call; any number of threads may
  // call it at once.
  void compile() {
    std::call_once(once, [this] {
      if (text.size() > kMaxExpressionSize) {
        error = parseError(errorKind(RE2::ErrorPatternTooLarge), text);
        return;
      }
      // Checked here because RE2 accepts encoded surrogates, which names
      // never hold once decoded, and does not say where the bad byte is.
      // The fragment is the rest of the expression from that byte.
      if (std::size_t bad = findInvalidUtf8(text); bad != kNotFound) {
        error = parseError(errorKind(RE2::ErrorBadUTF8), text.substr(bad));
        return;
      }
      // RE2::Quiet: default syntax and matching, no logging of errors.
      auto compiled = std::make_unique<RE2>(text, RE2::Quiet);
      if (!compiled->ok()) {
        const std::string& arg = compiled->error_arg();
        error = parseError(errorKind(compiled->error_code()), arg.empty() ? text : arg);
        return;
      }
      re = std::move(compiled);
    });
  }

  std::string text;
  bool wholeName = true;
  std::once_flag once;
  std::unique_ptr<const RE2> re;  // Null when compiling failed.
  std::string error;
};

std::shared_ptr<RuleRegex::Expression> RuleRegex::sharedExpression(const std::string& pattern) {
  static std::mutex mutex;
  static std::unordered_map<std::string, std::weak_ptr<Expression>> known;
  std::lock_guard<std::mutex> lock(mutex);
  std::weak_ptr<Expression>& slot = known[pattern];
  std::shared_ptr<Expression> expression = slot.lock();
  if (expression == nullptr) {
    expression = std::make_shared<Expression>(pattern);
    slot = expression;
  }
  return expression;
}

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
  expression_ = sharedExpression(RegexPattern);
  return Status();
}

std::string RuleRegex::getRegexPattern() {
  std::shared_lock<std::shared_mutex> lock(mutex_);
  return RegexPattern;
}

Result<bool> RuleRegex::Validate(std::string_view value) {
  std::shared_ptr<Expression> expression;
  {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    expression = expression_;
    // Only an instance that never received a pattern lands here; it judges
    // with its empty pattern, compiled for this call alone.
    if (expression == nullptr) {
      expression = std::make_shared<Expression>(RegexPattern);
    }
  }
  expression->compile();
  if (expression->re == nullptr) return Status::failure(expression->error);
  const std::size_t bad = findInvalidUtf8(value);
  if (bad == kNotFound) return expression->matches(value);
  return expression->matches(replaceInvalidUtf8(value, bad));
}

}  // namespace quorvel
