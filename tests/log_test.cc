#include "log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "memory_env.h"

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

// A host that keeps each write apart.
class WritesEnv : public MemoryEnv {
 public:
  void writeError(std::string_view text) override { writes.emplace_back(text); }
  std::vector<std::string> writes;
};

// The lines of a report go out in as few writes as keep each write within
// what a pipe takes whole, never a line cut between two writes, each line
// with its own time stamp; a longer line goes out alone.
TEST(LogTest, WritesWholeLinesInBatchesOfAtMostAPipeBuffer) {
  std::vector<std::string> want;
  for (int i = 0; i < 400; ++i) {
    want.push_back(std::string(1 + (i * 37) % 180, static_cast<char>('a' + i % 26)));
    if (i == 150) want.push_back(std::string(kMaxBatchWrite + 10, 'L'));
    if (i == 151) want.push_back(std::string(kMaxBatchWrite - 21, 'M'));  // Fills a batch.
  }
  WritesEnv env;
  {
    LogBatch batch(&env);
    for (const std::string& line : want) batch.add(line);
    batch.add("ends with its own line feed\n");
    want.push_back("ends with its own line feed");
  }  // The rest is written as the batch goes.

  constexpr std::size_t kStamp = 20;  // "YYYY/MM/DD hh:mm:ss "
  std::vector<std::string> got;
  std::vector<std::size_t> firstLineSize;  // Of each write, with its stamp.
  for (const std::string& write : env.writes) {
    ASSERT_FALSE(write.empty());
    EXPECT_EQ('\n', write.back());
    std::size_t start = 0;
    std::size_t count = 0;
    while (start < write.size()) {
      const std::size_t end = write.find('\n', start);
      const std::string line = write.substr(start, end - start);
      ASSERT_GT(line.size(), kStamp);
      EXPECT_EQ("2001/02/03 04:05:06 ", line.substr(0, kStamp));
      if (count++ == 0) firstLineSize.push_back(line.size() + 1);
      got.push_back(line.substr(kStamp));
      start = end + 1;
    }
    if (write.size() > kMaxBatchWrite) {
      EXPECT_EQ(1u, count) << "a line longer than a batch goes alone";
    }
  }
  EXPECT_EQ(want, got);
  // No batch could have taken the next one's first line.
  for (std::size_t i = 0; i + 1 < env.writes.size(); ++i) {
    EXPECT_GT(env.writes[i].size() + firstLineSize[i + 1], kMaxBatchWrite) << i;
  }
}

// Control characters become visible; everything else, separators and
// invalid UTF-8 included, is kept byte for byte.
// Each line is stamped with the host's time as it is when the line is
// added, not the time the batch began or is written.
TEST(LogTest, StampsEachLineWithTheHostsTimeNow) {
  // A host whose local time shows the seconds of `when`.
  class ClockEnv : public WritesEnv {
   public:
    std::tm localTime(std::time_t when) override {
      std::tm time = MemoryEnv::localTime(when);
      time.tm_sec = static_cast<int>(when % 60);
      return time;
    }
  };
  ClockEnv env;
  {
    LogBatch batch(&env);
    env.setNow(60 * 1000 + 7);
    batch.add("first");
    batch.add("second");
    env.setNow(60 * 1000 + 8);
    batch.add("third");
  }
  ASSERT_EQ(1u, env.writes.size());
  EXPECT_EQ("2001/02/03 04:05:07 first\n2001/02/03 04:05:07 second\n2001/02/03 04:05:08 third\n",
            env.writes[0]);
}

TEST(LogTest, EscapesControlCharacters) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain/Name.js", "plain/Name.js"},
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {"\x1b[2K\x1b[31mred", "\\x1b[2K\\x1b[31mred"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
      {"csi\xc2\x9b"
       "31m \xc2\x80 \xc2\x9f",
       "csi\\u009b31m \\u0080 \\u009f"},
      // U+00A0 and U+00E9 are no controls. Bytes outside well-formed UTF-8
      // are kept, but those that a terminal may read as C1 controls.
      {"\xc2\xa0\xc3\xa9 \x9b \xc2", "\xc2\xa0\xc3\xa9 \\x9b \xc2"},
      {"\xa0\xff\xc2\x41\xe2\x80.\xf0\x9f\x98", "\xa0\xff\xc2\x41\xe2\\x80.\xf0\\x9f\\x98"},
      // An overlong form of a C1 control is no sequence: its bytes are lone.
      {"\xc1\x9b", "\xc1\\x9b"},
      // Bidirectional embeddings, overrides and isolates, the marks LRM,
      // RLM and ALM, and the line and paragraph separators; their
      // neighbours U+061B, U+061D, U+200D, U+2010, U+2027, U+202F, U+2065
      // and U+206A are kept.
      {"a\xe2\x80\xaa\xe2\x80\xae\xe2\x81\xa6\xe2\x81\xa9z", "a\\u202a\\u202e\\u2066\\u2069z"},
      {"a\xe2\x80\x8e\xe2\x80\x8f\xd8\x9cz", "a\\u200e\\u200f\\u061cz"},
      {"line\xe2\x80\xa8para\xe2\x80\xa9", "line\\u2028para\\u2029"},
      {"\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa", "\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
      {"\xd8\x9b\xd8\x9d\xe2\x80\x8d\xe2\x80\x90\xe2\x80\xa7",
       "\xd8\x9b\xd8\x9d\xe2\x80\x8d\xe2\x80\x90\xe2\x80\xa7"},
      {"\xf0\x9f\x98\x80 \xef\xbf\xbd", "\xf0\x9f\x98\x80 \xef\xbf\xbd"},
      {"\\x1b stays", "\\x1b stays"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.shown, escapeControls(c.text)) << c.text;

  // Long runs of printable bytes are passed over eight at a time: a byte
  // to escape is found at every place of a long text, next to bytes on
  // either side of the printable range.
  const std::string printable = "a ~0Z/.-_!a ~0Z/.-_!a ~0Z/.-_!";
  const struct {
    std::string byte;
    std::string shown;
  } bytes[] = {{"\x1f", "\\x1f"},
               {"\x7f", "\\x7f"},
               {"\n", "\\n"},
               {std::string(1, '\0'), "\\x00"},
               {"\xc2\x85", "\\u0085"},
               {"\xc3\xa9", "\xc3\xa9"},
               {"\x80", "\\x80"},
               {"\xe2\x80\xae", "\\u202e"},
               {"\xe2\x80\x8f", "\\u200f"},
               {"\xd8\x9c", "\\u061c"},
               {"\xe2\x80\xa8", "\\u2028"},
               {"\xa0", "\xa0"}};
  for (const auto& b : bytes) {
    for (std::size_t at = 0; at <= printable.size(); ++at) {
      const std::string text = printable.substr(0, at) + b.byte + printable.substr(at);
      EXPECT_EQ(printable.substr(0, at) + b.shown + printable.substr(at), escapeControls(text))
          << at;
    }
  }
}

}  // namespace
}  // namespace quorvel
