// The port buffers on their own: ring wrap-around, the new mark, and the
// single-entry buffer's zero before the first write.
#include <rtc/NullBuffer.h>
#include <rtc/RingBuffer.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace {

// Rows: the ring's length and how many writes before one read; the read
// sees the last write whichever slot it landed in. A length of 0 gets one
// slot: a ring without one would divide by zero on its second write.
TEST(RingBuffer, NewestEntryAfterAnyNumberOfWritesAtAnyLength) {
  for (std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{2}, RTC::RingBuffer<int>::default_length}) {
    for (int writes : {1, 2, 3, 7, 8, 9, 17, 100}) {
      SCOPED_TRACE("length " + std::to_string(length) + ", " + std::to_string(writes) + " writes");
      RTC::RingBuffer<int> ring(length);
      for (int i = 1; i <= writes; ++i) ring.put(i);
      int out = 0;
      ASSERT_TRUE(ring.get(out));
      EXPECT_EQ(out, writes);
      EXPECT_FALSE(ring.isNew());
    }
  }
}

TEST(RingBuffer, NewMarkFollowsWritesAndReads) {
  RTC::RingBuffer<int> ring(2);
  int out = -1;
  EXPECT_TRUE(ring.isEmpty());
  EXPECT_FALSE(ring.isNew());
  EXPECT_FALSE(ring.get(out));
  EXPECT_EQ(out, -1);
  ring.put(5);
  EXPECT_TRUE(ring.isNew());
  EXPECT_TRUE(ring.get(out));
  EXPECT_FALSE(ring.isNew());
  // Read again without a write: the same entry, still not new.
  out = 0;
  EXPECT_TRUE(ring.get(out));
  EXPECT_EQ(out, 5);
  EXPECT_FALSE(ring.isNew());
  ring.put(6);
  EXPECT_TRUE(ring.isNew());
}

TEST(NullBuffer, ZeroBeforeTheFirstWriteThenTheLastValue) {
  struct Record {
    double north;
    double east;
  };
  RTC::NullBuffer<Record> buffer;
  EXPECT_FALSE(buffer.isEmpty());
  EXPECT_FALSE(buffer.isNew());
  Record out{1, 1};
  EXPECT_TRUE(buffer.get(out));
  EXPECT_EQ(out.north, 0.0);
  EXPECT_EQ(out.east, 0.0);
  buffer.put(Record{1.5, 2.5});
  buffer.put(Record{3.5, 4.5});
  EXPECT_TRUE(buffer.isNew());
  EXPECT_TRUE(buffer.get(out));
  EXPECT_TRUE(buffer.get(out));
  EXPECT_EQ(out.north, 3.5);
  EXPECT_EQ(out.east, 4.5);
  EXPECT_FALSE(buffer.isNew());
}

}  // namespace
