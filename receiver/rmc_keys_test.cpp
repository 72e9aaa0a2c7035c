// The words of the keys that choose how GPS and Fixreplay read their lines.
#include "rmc_keys.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// Each word reads as its value; every other text is refused with `why`.
template <class T>
void expectOnlyTheseWords(bool (*read)(const std::string&, T&, std::string&),
                          const std::vector<std::pair<const char*, T>>& words, const std::vector<const char*>& others,
                          const std::string& why) {
  for (const auto& [word, value] : words) {
    SCOPED_TRACE(word);
    T out = words.back().first == word ? words.front().second : words.back().second;
    std::string error;
    EXPECT_TRUE(read(word, out, error));
    EXPECT_EQ(out, value);
  }
  for (const char* other : others) {
    SCOPED_TRACE(other);
    T out{};
    std::string error;
    EXPECT_FALSE(read(other, out, error));
    EXPECT_EQ(error, why);
  }
}

TEST(ReadRmcChecksum, AcceptsRequiredAndOptionalOnly) {
  expectOnlyTheseWords<RmcChecksum>(readRmcChecksum,
                                    {{"required", RmcChecksum::required}, {"optional", RmcChecksum::optional}},
                                    {"", "Required", "no", "yes"}, "expected required or optional");
}

TEST(ReadRmcLayout, AcceptsTheTwoLayoutsOnly) {
  expectOnlyTheseWords<RmcLayout>(readRmcLayout, {{"fixed", RmcLayout::fixed}, {"fields", RmcLayout::fields}},
                                  {"", "Fields", "comma"}, "expected fixed or fields");
}

}  // namespace
