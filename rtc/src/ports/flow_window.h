// What a CORBA connection may have on its way to a peer that has not yet
// answered for it, and how much of the connection's queue one batch takes.
#ifndef RTC_SRC_FLOW_WINDOW_H
#define RTC_SRC_FLOW_WINDOW_H

#include "ports/batch_order.h"

#include <rtc/Record.h>

#include <cstddef>
#include <deque>
#include <memory>

namespace RTC {

// Bytes a peer may be behind before nothing more is sent to it: well
// inside what a socket holds (212992 bytes by default), so a oneway send
// never waits on a peer that has stopped reading. A check is asked for at
// half of it.
constexpr std::size_t kWindow = 64 * 1024;
// What a batch costs a socket besides its records: the GIOP and request
// headers, and the kernel's own book-keeping of each write, which it
// charges to the socket's buffer too (about 600 bytes on Linux). So the
// window is also one of 64 small batches.
constexpr std::size_t kBatchOverhead = 1024;

// Every batch a peer can have unanswered, late after a connection given
// up on, is stale to its in-port rather than a new count.
static_assert(kWindow / kBatchOverhead + 1 < kStaleWindow, "a hung peer's late batches would restart its count");

using RecordQueue = std::deque<std::shared_ptr<const RecordBytes>>;

struct BatchTake {
  std::size_t records = 0;  // from the head of the queue
  std::size_t bytes = 0;    // what they cost the window, the batch's overhead included
};

// The next batch from `queue` when `room` bytes of the window are left: as
// many records as fit, but never none, so a record bigger than the window
// still goes, alone.
BatchTake nextBatch(const RecordQueue& queue, std::size_t room);

}  // namespace RTC

#endif
