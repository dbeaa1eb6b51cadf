#include "log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace quorvel {
namespace {

TEST(LogTest, FormatsLocalTimeAndOneLineFeed) {
  std::tm when{};
  when.tm_year = 2021 - 1900;
  when.tm_mon = 6;
  when.tm_mday = 14;
  when.tm_hour = 9;
  when.tm_min = 5;
  when.tm_sec = 3;
  when.tm_isdst = -1;
  const std::time_t t = std::mktime(&when);
  EXPECT_EQ("2021/07/14 09:05:03 hello\n", formatLogLine(t, "hello"));
  EXPECT_EQ("2021/07/14 09:05:03 hello\n", formatLogLine(t, "hello\n"));
  // Later lines of a message carry no prefix.
  EXPECT_EQ("2021/07/14 09:05:03 a\n  b\n", formatLogLine(t, "a\n  b"));
  EXPECT_EQ("2021/07/14 09:05:03 \n", formatLogLine(t, ""));
}

}  // namespace
}  // namespace quorvel
