// The words of the keys that choose how GPS and Fixreplay read their lines.
#include "rmc_keys.h"

#include <gtest/gtest.h>

TEST(ReadRmcChecksum, AcceptsRequiredAndOptionalOnly) {
  rmc_checksum checksum = rmc_checksum::optional;
  std::string error;
  EXPECT_TRUE(read_rmc_checksum("required", checksum, error));
  EXPECT_EQ(checksum, rmc_checksum::required);
  EXPECT_TRUE(read_rmc_checksum("optional", checksum, error));
  EXPECT_EQ(checksum, rmc_checksum::optional);
  for (const char* bad : {"", "Required", "no", "yes"}) {
    EXPECT_FALSE(read_rmc_checksum(bad, checksum, error));
    EXPECT_EQ(error, "expected required or optional");
  }
}

TEST(ReadRmcLayout, AcceptsTheTwoLayoutsOnly) {
  rmc_layout layout = rmc_layout::fields;
  std::string error;
  EXPECT_TRUE(read_rmc_layout("fixed", layout, error));
  EXPECT_EQ(layout, rmc_layout::fixed);
  EXPECT_TRUE(read_rmc_layout("fields", layout, error));
  EXPECT_EQ(layout, rmc_layout::fields);
  for (const char* bad : {"", "Fields", "comma"}) {
    EXPECT_FALSE(read_rmc_layout(bad, layout, error));
    EXPECT_EQ(error, "expected fixed or fields");
  }
}
