// The times file's text: written, read back, and what is missing told.
#include "track_times.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using std::chrono::milliseconds;
using std::chrono::system_clock;

// A time point given in milliseconds since 1970, UTC.
system_clock::time_point at(long long ms) { return system_clock::time_point(milliseconds(ms)); }

TEST(TrackTimes, UtcTextHasMilliseconds) {
  EXPECT_EQ(utcText(at(0)), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(utcText(at(1798212237123)), "2026-12-25T15:23:57.123Z");
  // Before 1970 the milliseconds still count forward from the second.
  EXPECT_EQ(utcText(at(-1)), "1969-12-31T23:59:59.999Z");
}

TEST(TrackTimes, LineReadsBackAsWritten) {
  const std::string text = timesLine(42, at(1798212237009));
  EXPECT_EQ(text, "42 2026-12-25T15:23:57.009Z\n");
  long line = 0;
  std::string time;
  // The newline is taken off first: readTimesLine wants the bare line, and one more character
  // would spoil the length of the time.
  ASSERT_TRUE(readTimesLine(text.substr(0, text.size() - 1), &line, &time));
  EXPECT_EQ(line, 42);
  EXPECT_EQ(time, "2026-12-25T15:23:57.009Z");
}

// Each text breaks one rule, such as number 0, a sign, a missing fraction, or a blank in place of
// the T. A second blank after the number makes the time one character too long, and the last text
// has the right length but a 0 where Z belongs.
TEST(TrackTimes, OtherLinesAreRefused) {
  for (const char* text :
       {"", "42", "42 ", " 42 2026-12-25T15:23:57.009Z", "0 2026-12-25T15:23:57.009Z", "-4 2026-12-25T15:23:57.009Z",
        "4x 2026-12-25T15:23:57.009Z", "4 2026-12-25T15:23:57Z", "4 2026-12-25 15:23:57.009Z",
        "4 2026-12-25T15:23:57.009Z ", "4  2026-12-25T15:23:57.009Z", "4 2026-12-25T15:23:57.0090"}) {
    long line = 0;
    std::string time;
    EXPECT_FALSE(readTimesLine(text, &line, &time)) << '"' << text << '"';
  }
}

TEST(TrackTimes, FileKeepsTheLaterTimeOfALineAndLeavesOutTheTornEnd) {
  const TrackTimes times = readTimes(
      "1 2026-12-25T15:23:57.000Z\n"
      "garbage\n"
      "3 2026-12-25T15:23:58.000Z\n"
      "3 2026-12-25T15:23:59.000Z\n"
      "4 2026-12-25T15:2");
  EXPECT_EQ(times.at.size(), 2u);
  EXPECT_EQ(times.at.at(3), "2026-12-25T15:23:59.000Z");
  EXPECT_EQ(times.last, 3);
  // This 2 is the place of "garbage" in the times file, not a track line. The torn end is not
  // listed.
  EXPECT_EQ(times.unreadable, std::vector<long>{2});
}

// Two neighbours already make a range, and a gap of one number splits it.
TEST(TrackTimes, LineNumbersAsRanges) {
  EXPECT_EQ(lineRanges({1, 2, 5, 6, 7, 9, 10}), "1-2, 5-7, 9-10");
  EXPECT_EQ(lineRanges({5, 7}), "5, 7");
  EXPECT_EQ(lineRanges({6}), "6");
  EXPECT_EQ(lineRanges({}), "");
}

}  // namespace
