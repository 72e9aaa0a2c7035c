// Where a batch stands in its connector's order, from its number and the
// last number taken. Numbers are compared modulo 2^64, so no number can put
// a connector out of reach of its peer's next batches:
//   - up to kFarAhead past the last: the next one, taken;
//   - the last itself, or up to kStaleWindow behind it: a hung peer's late
//     call overtaken by newer ones, dropped;
//   - anything else: the peer's numbering started over (or a stranger's
//     number), taken as the new start and counted.
// A forged number can thus hold back at most kStaleWindow of the real
// peer's batches.
#ifndef RTC_SRC_BATCH_ORDER_H
#define RTC_SRC_BATCH_ORDER_H

#include <cstdint>

namespace RTC {

enum class BatchOrder { Next, Stale, Restart };

// Late calls of a peer that hung come back at most as many batches behind
// as its sender lets go unanswered (its flow-control window, 65 batches of
// the smallest size): those still in the socket of a connection it gave up
// on, overtaken by newer ones on the next. Twice that, to spare.
constexpr std::uint64_t kStaleWindow = 128;
// More batches than a peer loses in a row (each lost call skips one).
constexpr std::uint64_t kFarAhead = std::uint64_t(1) << 20;

BatchOrder batchOrder(std::uint64_t last, std::uint64_t batch);

}  // namespace RTC

#endif
