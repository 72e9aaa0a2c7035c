// A batch's place in its connector's order: taken, stale, or the start of
// a new count; no number makes every later batch stale.
#include "ports/batch_order.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using RTC::BatchOrder;

TEST(BatchOrder, NoNumberStallsTheNextBatches) {
  const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    const char* legend;
    std::uint64_t last, batch;
    BatchOrder order;
  } cases[] = {
      {"the first batch", 0, 1, BatchOrder::Next},
      {"the next one", 41, 42, BatchOrder::Next},
      {"after lost calls", 41, 41 + RTC::kFarAhead, BatchOrder::Next},
      {"the same number again", 42, 42, BatchOrder::Stale},
      {"a late call, just behind", 42, 41, BatchOrder::Stale},
      {"a late call, the window's end", 42, 42 - RTC::kStaleWindow, BatchOrder::Stale},
      // All a peer's sender lets go unanswered, 64 KiB in batches of 1 KiB
      // and the one that filled it, still in a connection given up on.
      {"a hung peer's late call, a whole flow-control window behind", 1000, 1000 - 65, BatchOrder::Stale},
      {"the highest number after a few: just behind modulo 2^64", 5, top, BatchOrder::Stale},
      {"far behind: the peer counts anew", 1000, 1, BatchOrder::Restart},
      {"far ahead: counted, not followed blindly", 5, 5 + RTC::kFarAhead + 1, BatchOrder::Restart},
      {"half the range away", 1, top / 2 + 1, BatchOrder::Restart},
      {"after the highest number, the peer's real next one: ahead modulo 2^64", top, 43, BatchOrder::Next},
  };
  for (const auto& c : cases) EXPECT_EQ(RTC::batchOrder(c.last, c.batch), c.order) << c.legend;
  // Whatever number came, the real peer's batches are taken again within
  // the stale window.
  for (std::uint64_t forged : {top, top / 2, std::uint64_t(1) << 40, std::uint64_t(1000), std::uint64_t(50)}) {
    std::uint64_t last = forged;
    int held_back = 0;
    for (std::uint64_t real = 43; RTC::batchOrder(last, real) == BatchOrder::Stale; ++real) ++held_back;
    EXPECT_LE(held_back, static_cast<int>(RTC::kStaleWindow)) << forged;
  }
}

}  // namespace
