/*
 * Checks the conversion both ways: UTF-8 to ISO-2022-JP through jp, print and line, and console
 * bytes back through utf8. The table converted_cases serves twice, as expected output for jp and
 * as a round trip through utf8. What jp has converted stays cached for the whole process, so a
 * test that waits for the message on standard error needs a text that was not converted before it.
 */
#include "console.h"

#include "support/jis.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// The legend is printed only when a comparison fails, to tell which row it was.
struct ConvertedCase {
  const char* legend;
  const char* utf8;
  std::string expected;
};

// Lines as the components and the course arithmetic print them, with their
// JIS X 0208 codes written out.
const ConvertedCase converted_cases[] = {
    {"full-width colons (0x2127) between ASCII runs", "x0：%lf y0：%lf\n",
     "x0" JIS "\x21\x27" ASCII "%lf y0" JIS "\x21\x27" ASCII "%lf\n"},
    {"ideographic space (0x2121) after Japanese, Japanese word before the newline", "方向判定　:  %c 左旋回\n",
     JIS "\x4a\x7d\x38\x7e\x48\x3d\x44\x6a\x21\x21" ASCII ":  %c " JIS "\x3a\x38\x40\x7b\x32\x73" ASCII "\n"},
    {"degree sign (0x216b) before the newline", "turn_angle         :%10.6lf°\n",
     "turn_angle         :%10.6lf" JIS "\x21\x6b" ASCII "\n"},
    {"text ending in Japanese switches back to ASCII at its end", "Satellite state:%c 有効",
     "Satellite state:%c " JIS "\x4d\x2d\x38\x7a" ASCII},
    {"Japanese at the start, ASCII colon after a space", "進行方位角度 : %lf\n",
     JIS "\x3f\x4a\x39\x54\x4a\x7d\x30\x4c\x33\x51\x45\x59" ASCII " : %lf\n"},
    {"ASCII only stays as it is", "***** gps calculation *****", "***** gps calculation *****"},
    {"empty text", "", ""},
};

TEST(ConsoleJp, ConvertsLinesToIso2022jp) {
  for (const auto& c : converted_cases) EXPECT_EQ(console::jp(c.utf8), c.expected) << c.legend;
}

TEST(ConsoleJp, CachesByContentNotByAddress) {
  char first[] = "北緯";
  char second[] = "北緯";
  const std::string& a = console::jp(first);
  // Two arrays with equal bytes at different addresses must lead to the same cached string, so the
  // addresses of the results are compared.
  EXPECT_EQ(&a, &console::jp(second));
  // A buffer reused for another text must not get the old conversion.
  std::memcpy(first, "東経", sizeof first);
  // Both names are two characters of three bytes and a terminator, seven bytes in all, so the copy
  // above fills the buffer exactly.
  EXPECT_EQ(console::jp(first), JIS "\x45\x6c\x37\x50" ASCII);
  // The reference taken before the second text was added still holds the first conversion: new
  // cache entries must not move old ones.
  EXPECT_EQ(a, JIS "\x4b\x4c\x30\x5e" ASCII);
}

TEST(ConsoleJp, SameResultsFromManyThreads) {
  std::vector<std::thread> threads;
  // One counter for each thread, so the threads need no lock here; they are read only after the
  // joins.
  std::vector<int> wrong(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &wrong] {
      for (int i = 0; i < 200; ++i) {
        // There are 50 distinct texts, and each thread goes through them four times from its own
        // offset: thread 3 starts at 3 and wraps from 49 to 0. So threads meet both on entries
        // being added and on entries already there.
        std::string text = "北緯 " + std::to_string((i + t) % 50);
        std::string expected = JIS "\x4b\x4c\x30\x5e" ASCII " " + std::to_string((i + t) % 50);
        if (console::jp(text.c_str()) != expected) ++wrong[t];
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

TEST(ConsoleJp, UnconvertibleTextIsReportedOnceAndKeptAsItIs) {
  // JIS X 0208 has no accented Latin letters.
  testing::internal::CaptureStderr();
  EXPECT_EQ(console::jp("café 北"), "café 北");
  // This call finds the unconverted text in the cache, so it writes no second message.
  EXPECT_EQ(console::jp("café 北"), "café 北");
  std::string err = testing::internal::GetCapturedStderr();
  // The letters c, a and f are bytes 0 to 2, so the é starts at byte 3.
  EXPECT_NE(err.find("console: cannot convert \"café 北\" to ISO-2022-JP at byte 3"), std::string::npos) << err;
  // The only newline being the last character shows that there was one message.
  EXPECT_EQ(err.find('\n'), err.size() - 1) << "reported more than once: " << err;

  testing::internal::CaptureStderr();
  EXPECT_EQ(console::jp("bad \xff byte"), "bad \xff byte");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("at byte 4"), std::string::npos);
}

TEST(ConsolePrint, WritesConvertedFormatWithValues) {
  testing::internal::CaptureStdout();
  int n = console::print("x0：%lf y0：%lf\n", 1.5, -2.25);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "x0" JIS "\x21\x27" ASCII "1.500000 y0" JIS "\x21\x27" ASCII "-2.250000\n");
  // The count is in bytes as written, escape sequences included.
  EXPECT_EQ(n, static_cast<int>(out.size()));

  testing::internal::CaptureStdout();
  console::print("方向判定　:  %c 左旋回\n", 'L');
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            JIS "\x4a\x7d\x38\x7e\x48\x3d\x44\x6a\x21\x21" ASCII ":  L " JIS "\x3a\x38\x40\x7b\x32\x73" ASCII "\n");
}

TEST(ConsolePrint, PercentByteInsideTwoByteCodeIsNoConversion) {
  // ぅ is 0x2425 and ゥ 0x2525: their bytes hold '%', which printf must
  // write as it is and not take for a conversion.
  testing::internal::CaptureStdout();
  // printfSafe doubles 0x25 only inside the two-byte set: 24 25 becomes 24 25 25 in the format,
  // and printf writes 24 25 again. The %d comes after the switch to ASCII, so it stays a
  // conversion.
  console::print("ぅ%dゥ\n", 7);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), JIS "\x24\x25" ASCII "7" JIS "\x25\x25" ASCII "\n");
  // jp gives the codes without doubling, as its result is text and not a format.
  EXPECT_EQ(console::jp("ゥ"), JIS "\x25\x25" ASCII);
}

TEST(ConsoleLine, AppendsNewlineAfterShiftBack) {
  testing::internal::CaptureStdout();
  console::print("Satellite state:%c ", 'A');
  int r = console::line("有効");
  console::line("\n***** gps calculation *****");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Satellite state:A " JIS "\x4d\x2d\x38\x7a" ASCII
                                                    "\n"
                                                    "\n***** gps calculation *****\n");
  EXPECT_GE(r, 0);
}

// Reading a console back: what the components wrote comes out as the
// UTF-8 text they were given.
TEST(ConsoleUtf8, ReadsConsoleBytesBackAsUtf8) {
  // In the row with 0xff, conversion stops at that byte, writes U+FFFD for it and goes on with the
  // rest. In the cut line the single byte 0x4d is half a code, and gives one U+FFFD too.
  const struct {
    const char* legend;
    std::string console;
    std::string utf8;
  } cases[] = {
      {"a Japanese line as Fixreplay writes it", "Satellite state:A " JIS "\x4d\x2d\x38\x7a" ASCII "\n",
       "Satellite state:A 有効\n"},
      {"Japanese at the start and the degree sign", JIS "\x3f\x4a\x39\x54" ASCII " :" JIS "\x21\x6b" ASCII, "進行 :°"},
      {"ASCII stays as it is", "********** Data Sending **********", "********** Data Sending **********"},
      {"a byte that is no ISO-2022-JP", "bad \xff byte", "bad \xef\xbf\xbd byte"},
      {"a line cut inside a two-byte code", "cut " JIS "\x4d", "cut \xef\xbf\xbd"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(console::utf8(c.console), c.utf8) << c.legend;
  // Every text the components print comes back as it went out.
  for (const auto& c : converted_cases) EXPECT_EQ(console::utf8(console::jp(c.utf8)), c.utf8) << c.legend;
}

}  // namespace
