// How much of a connection's queue one batch takes: never more than the
// window has room for, so a send cannot fill a slow peer's socket, and
// never nothing, so a record bigger than the window still goes.
#include "ports/flow_window.h"

#include <gtest/gtest.h>

namespace {

using RTC::kBatchOverhead;
using RTC::kWindow;

RTC::RecordQueue smallRecords(std::size_t count) {
  RTC::RecordQueue queue;
  for (CORBA::ULong i = 0; i < count; ++i) queue.push_back(RTC::RecordBytes::encode(i));
  return queue;
}

TEST(FlowWindow, ABatchTakesWhatTheWindowHasRoomForAndNeverNothing) {
  const std::size_t small = RTC::RecordBytes::encode(CORBA::ULong(0))->size() + 8;
  CORBA::OctetSeq big;
  big.length(kWindow);
  RTC::RecordQueue huge_first{RTC::RecordBytes::encode(big)};
  huge_first.push_back(RTC::RecordBytes::encode(CORBA::ULong(1)));
  struct Case {
    const char* legend;
    RTC::RecordQueue queue;
    std::size_t room;
    std::size_t records;
  } cases[] = {
      {"nothing queued", {}, kWindow, 0},
      {"a few, all of them", smallRecords(50), kWindow, 50},
      {"room for ten exactly", smallRecords(50), kBatchOverhead + 10 * small, 10},
      {"room for not quite ten", smallRecords(50), kBatchOverhead + 10 * small - 1, 9},
      {"no room left: one still goes", smallRecords(50), 0, 1},
      {"a record bigger than the window goes alone", huge_first, kWindow, 1},
      {"a queue far longer than the window", smallRecords(20000), kWindow, (kWindow - kBatchOverhead) / small},
  };
  for (const auto& c : cases) {
    const RTC::BatchTake take = RTC::nextBatch(c.queue, c.room);
    EXPECT_EQ(take.records, c.records) << c.legend;
    std::size_t bytes = kBatchOverhead;
    for (std::size_t i = 0; i < take.records; ++i) bytes += c.queue[i]->size() + 8;
    EXPECT_EQ(take.bytes, bytes) << c.legend;
    if (take.records > 1) {
      EXPECT_LE(take.bytes, c.room) << c.legend;
    }
  }
}

}  // namespace
