// The port buffers on their own: ring wrap-around, the new mark, and the
// single-entry buffer's zero before the first write.
#include <rtc/NullBuffer.h>
#include <rtc/RingBuffer.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(RingBuffer, DefaultLengthIsEight) {
  RTC::RingBuffer<int> ring;
  EXPECT_EQ(ring.length(), 8u);
  EXPECT_EQ(RTC::RingBuffer<int>(0).length(), 1u);  // never a ring without a slot
}

TEST(RingBuffer, NewestEntryAfterAnyNumberOfWrites) {
  // Rows: how many writes before one read; the read sees the last one.
  for (int writes : {1, 2, 7, 8, 9, 17, 100}) {
    RTC::RingBuffer<int> ring;
    for (int i = 1; i <= writes; ++i) ring.put(i);
    int out = 0;
    ASSERT_TRUE(ring.get(out)) << writes << " writes";
    EXPECT_EQ(out, writes) << writes << " writes";
    EXPECT_FALSE(ring.isNew()) << writes << " writes";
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
