// The replay file's line table on its own: limits and continuations.
#include "line_table.h"
#include "rmc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Lets FilePtr close the stream when a test leaves early through a failed ASSERT; unique_ptr does
// not call it for a null pointer.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// A read-only stream over `text`, as fopen would give for a file holding it.
FilePtr streamOf(const std::string& text) {
  std::FILE* file = std::tmpfile();
  if (file == nullptr) return nullptr;
  std::fwrite(text.data(), 1, text.size(), file);
  // Goes back to the start, and is also required between writing to a stream and reading from it.
  std::rewind(file);
  return FilePtr(file);
}

std::vector<std::string> tableOf(const std::string& text) {
  FilePtr file = streamOf(text);
  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot stand in a
  // function that returns one. The next line therefore has to handle null itself.
  EXPECT_NE(file, nullptr) << "tmpfile failed";
  return file ? readLineTable(file.get()) : std::vector<std::string>();
}

const std::string sentence = "$GPRMC,085120.00,A,3539.12345,N,13945.67890,E,0.12,123.45,201226,,,A*50\r\n";

// Writes 1500 lines so that the limit of 1000 entries, not the end of the file, stops the reading.
TEST(LineTable, StopsAtTheThousandthEntryAndLeavesTheRestUnread) {
  std::string text;
  for (int i = 1; i <= 1500; ++i) text += "line " + std::to_string(i) + "\n";
  FilePtr file = streamOf(text);
  ASSERT_NE(file, nullptr);

  std::vector<std::string> table = readLineTable(file.get());

  ASSERT_EQ(table.size(), 1000u);
  EXPECT_EQ(table.front(), "line 1\n");
  EXPECT_EQ(table.back(), "line 1000\n");
  char next[16] = {};
  ASSERT_NE(std::fgets(next, sizeof next, file.get()), nullptr);
  EXPECT_STREQ(next, "line 1001\n");
}

TEST(LineTable, LongLineContinuesInTheNextEntryWhichDecodesOnItsOwn) {
  // 127 characters of padding, then a sentence: 200 characters with CR LF.
  std::string padding(127, 'x');
  // The sentence has 71 characters before its line end, so the line is 127 + 71 + 2 = 200 long and
  // splits exactly where the sentence begins.
  std::string line = padding + sentence.substr(0, 71) + "\r\n";
  ASSERT_EQ(line.size(), 200u);

  std::vector<std::string> table = tableOf(line + sentence);

  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[0], padding);
  EXPECT_EQ(table[1], sentence.substr(0, 71) + "\r\n");
  EXPECT_EQ(table[2], sentence);
  RmcFix continuation = decodeRmc(table[1]);
  EXPECT_EQ(continuation.state, 'A');
  EXPECT_EQ(continuation.latitude_text, "3539.12345");
  // The fixed layout takes the status by its column without checking it, so an entry full of x
  // gives x.
  EXPECT_EQ(decodeRmc(table[0]).state, 'x');
}

TEST(LineTable, EntriesAtTheirEdges) {
  const struct {
    const char* legend;
    std::string text;
    std::vector<std::string> table;
  } cases[] = {
      {"empty file", "", {}},
      {"126 characters and the newline fit in one entry", std::string(126, 'a') + "\n", {std::string(126, 'a') + "\n"}},
      {"127 characters: the newline is an entry of its own",
       std::string(127, 'a') + "\n",
       {std::string(127, 'a'), "\n"}},
      {"blank lines are entries", "\n\n", {"\n", "\n"}},
      {"last line without a newline", "ab\ncd", {"ab\n", "cd"}},
      {"CR LF kept as it is", "ab\r\n", {"ab\r\n"}},
      {"a zero byte does not end the entry", std::string("a\0b\n", 4), {std::string("a\0b\n", 4)}},
  };
  // The width cases turn on the newline: 126 characters leave room for it as the 127th, while 127
  // fill the entry and push it into the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.legend);
    EXPECT_EQ(tableOf(c.text), c.table);
  }
}

}  // namespace
