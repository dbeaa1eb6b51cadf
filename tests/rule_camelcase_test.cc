#include "rule_camelcase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rule_charclass.h"
#include "test_util.h"

namespace quorvel {
namespace {

TEST(RuleCamelCaseTest, Validate) {
  const std::vector<VerdictCase> kCases = {
      {"", true},
      {"foo", true},
      {"fooBar", true},
      {"foo2bar", true},
      {"foo2Bar", true},
      {"2foo", true},
      {"2B", true},     // A capital after a digit.
      {"fooBA", true},  // Two capitals after a lowercase letter.
      {"fooBAr", true},
      {"fooBArBAz", true},
      {"aBcD", true},
      {"日本", true},
      {"ǅa", true},  // Only an uppercase letter is barred first.
      {"ªb", true},
      {"éB", true},            // A capital after a non-ASCII lowercase letter.
      {"a٣B", true},           // A capital after an Arabic-Indic digit.
      {"a\U0001FBF0B", true},  // A digit new in Unicode 13.0.
      {"fooꟇ", true},        // U+A7C7, an uppercase letter in Unicode 13.0.
      {"FooBar", false},       // Uppercase first.
      {"B", false},
      {"Éa", false},
      {"fooBAR", false},   // A third capital in a row.
      {"foo2BAr", false},  // Two capitals after a digit.
      {"2BC", false},
      {"foo_bar", false},
      {"foo bar", false},
      {"foo-bar", false},
      {"日B", false},         // A capital after an ideograph,
      {"ǅB", false},          // a titlecase letter
      {"aʰB", false},         // or a modifier letter.
      {"a²", false},          // A superscript is no digit.
      {"cafe\u0301", true},   // A combining mark belongs to the letter before it,
      {"\u0301cafe", false},  // and is no letter on its own.
      {"a\u0870", false},     // Letters only since Unicode 14.0,
      {"a\U0001E290", false},
      {"a\U00011F50", false},  // a digit only since Unicode 15.0.
      {"foo\xFF", false},
      {"foo\xC3", false},  // A truncated é.
  };
  RuleCamelCase rule;
  expectVerdicts(*rule.Init(), kCases);
}

// The mixed-case test reads ASCII from a table of states and other code
// points by their classes; both must agree with the rule read one code
// point at a time. Every name of up to four code points from an alphabet
// of ASCII and other letters of each class, digits, marks and others,
// alone and behind ASCII prefixes of seven to nine bytes.
TEST(RuleCamelCaseTest, MixedCaseAgreesWithTheRuleByCodePoint) {
  struct Point {
    std::string text;
    char32_t code;
  };
  const std::vector<Point> kAlphabet = {
      {"a", U'a'},         {"B", U'B'}, {"7", U'7'}, {"\xc3\xa9", 0xE9},  // é, lowercase
      {"\xc3\x89", 0xC9},                                                 // É, uppercase
      {"\xc2\xaa", 0xAA},   // ª, a letter without case
      {"\xd9\xa3", 0x663},  // an Arabic-Indic digit
      {"\xcc\x81", 0x301},  // a combining acute accent
      {"-", U'-'},         {" ", U' '},
  };
  // The rule, code point by code point.
  const auto want = [](const std::vector<CharClass>& classes, CharClass forbiddenFirst) {
    const auto letterOrDigit = [](CharClass c) {
      return c == CharClass::kUpper || c == CharClass::kLower || c == CharClass::kOtherLetter ||
             c == CharClass::kDigit;
    };
    if (classes.empty()) return true;
    if (!letterOrDigit(classes[0]) || classes[0] == forbiddenFirst) return false;
    CharClass previous = classes[0];
    CharClass before = CharClass::kNone;
    for (std::size_t i = 1; i < classes.size(); ++i) {
      const CharClass c = classes[i];
      if (c == CharClass::kMark) continue;
      if (!letterOrDigit(c)) return false;
      if (c == CharClass::kUpper && previous != CharClass::kDigit &&
          previous != CharClass::kLower &&
          !(previous == CharClass::kUpper && before == CharClass::kLower)) {
        return false;
      }
      before = previous;
      previous = c;
    }
    return true;
  };
  std::vector<std::size_t> at;
  for (std::size_t length = 0; length <= 4; ++length) {
    at.assign(length, 0);
    for (;;) {
      std::string name;
      std::vector<CharClass> classes;
      for (const std::size_t i : at) {
        name += kAlphabet[i].text;
        classes.push_back(charClass(kAlphabet[i].code));
      }
      // Behind ASCII prefixes, so that the name falls across the blocks of
      // eight bytes that ASCII is judged in.
      for (const std::string prefix : {"", "abcdefg", "abcdefgh", "aB3cD4eFg"}) {
        std::vector<CharClass> all;
        for (const char c : prefix) all.push_back(charClass(static_cast<char32_t>(c)));
        all.insert(all.end(), classes.begin(), classes.end());
        for (const CharClass forbidden : {CharClass::kUpper, CharClass::kLower}) {
          EXPECT_EQ(want(all, forbidden), isMixedCase(prefix + name, forbidden)) << prefix + name;
        }
      }
      std::size_t k = 0;
      while (k < length && ++at[k] == kAlphabet.size()) at[k++] = 0;
      if (k == length) break;
    }
  }
}

}  // namespace
}  // namespace quorvel
