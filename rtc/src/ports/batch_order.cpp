/*
 * Classifies a batch number by its unsigned distance from the last.
 */
#include "ports/batch_order.h"

namespace RTC {

BatchOrder batchOrder(std::uint64_t last, std::uint64_t batch) {
  // Last 2^64-1, batch 0: ahead wraps to 1, so Next.
  const std::uint64_t ahead = batch - last;  // modulo 2^64
  if (ahead != 0 && ahead <= kFarAhead) return BatchOrder::Next;
  if (last - batch <= kStaleWindow) return BatchOrder::Stale;
  return BatchOrder::Restart;
}

}  // namespace RTC
