// The reading end of one ring connection: a thread that sleeps on the ring,
// hands each record to the in-port's side, and ends when the writer closes
// the ring, the writer's process is gone, or it is stopped.
#ifndef RTC_SRC_SHM_RECEIVER_H
#define RTC_SRC_SHM_RECEIVER_H

#include "shm/shm_ring.h"
#include "shm/shm_segment.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace RTC {
namespace shm {

// How long the reader sleeps before it looks whether its writer is alive.
const unsigned kWatchMs = 1000;

class RingReceiver {
 public:
  enum class End { Running, Stopped, Closed, WriterGone };
  // One record's bytes, valid during the call; no bytes (null, 0) for a
  // damaged slot.
  using Deliver = std::function<void(const unsigned char* data, std::size_t size)>;
  // Told from the thread when it ends of itself; it must not destroy the
  // receiver.
  using Ended = std::function<void(End why)>;

  // Reads the ring in `segment`, written by process `writer`, sleeping on
  // the bell in `bell`, and says so in the ring; null, with the reason,
  // when the segments hold no sound ring and bell.
  static std::unique_ptr<RingReceiver> start(std::unique_ptr<Segment> segment, std::unique_ptr<Segment> bell,
                                             pid_t writer, Deliver deliver, Ended ended, std::string& error);
  ~RingReceiver();  // stops and joins
  RingReceiver(const RingReceiver&) = delete;
  RingReceiver& operator=(const RingReceiver&) = delete;

  // Ends the thread and says so to the writer; the records in the ring
  // are read no more.
  void stop();
  End end() const { return end_.load(); }
  std::uint64_t delivered() const { return delivered_.load(); }
  std::uint64_t lost() const { return lost_.load(); }
  std::uint64_t refused() const { return refused_.load(); }

 private:
  RingReceiver(std::unique_ptr<Segment> segment, std::unique_ptr<Segment> bell, pid_t writer, Deliver deliver,
               Ended ended);
  void run();
  void finish(End why);

  std::unique_ptr<Segment> segment_;
  std::unique_ptr<Segment> bell_;
  ProcessWatch writer_;
  Deliver deliver_;
  Ended ended_;
  RingReader reader_;
  std::atomic<bool> stopping_{false};
  std::atomic<End> end_{End::Running};
  std::atomic<std::uint64_t> delivered_{0};
  std::atomic<std::uint64_t> lost_{0};
  std::atomic<std::uint64_t> refused_{0};
  std::thread thread_;
};

}  // namespace shm
}  // namespace RTC

#endif
