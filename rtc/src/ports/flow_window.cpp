/*
 * Counts how many queued records one batch takes; the caller erases them.
 */
#include "ports/flow_window.h"

namespace RTC {

BatchTake nextBatch(const RecordQueue& queue, std::size_t room) {
  BatchTake take;
  take.bytes = kBatchOverhead;
  for (const auto& record : queue) {
    const std::size_t cost = record->size() + 8;  // its length word and padding
    // Room 2000, 500-byte records: 1532 fits, 2040 does not, so one goes.
    if (take.records > 0 && take.bytes + cost > room) break;
    take.bytes += cost;
    ++take.records;
  }
  return take;
}

}  // namespace RTC
