// The reading end of one ring connection: a thread that sleeps on the ring,
// hands each record to the in-port's side, and ends when the writer closes
// the ring, the writer's process is gone, or it is stopped.
#ifndef RTC_SRC_SHM_RECEIVER_H
#define RTC_SRC_SHM_RECEIVER_H

#include "shm/shm_ring.h"
#include "shm/shm_segment.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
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

  // The reading lent to another thread (the component's own), so that the
  // thread that takes a record is the one that runs the code: the
  // receiver's thread stops reading and only watches the writer, and ends
  // as before when the ring is closed or its writer gone. Waits for the
  // thread to let go; false when the ring has ended. One borrower at a
  // time, which alone calls drainTo and sleep until giveBack.
  bool lend();
  void giveBack();
  bool lent() const { return lent_.load(); }
  // Hands at most `most` records to `to` in the caller's thread, counted as
  // the receiver's own.
  std::size_t drainTo(const Deliver& to, std::size_t most);
  // What is left in the ring, to its own deliver, from a thread that has
  // the reading (the borrower's, or its successor once the borrower is done).
  void drainLeft() { drainTo(deliver_, slots()); }
  // Sleeps on the ring until a record, wakeReader, `stop` set or `timeout_ms`.
  void sleep(const std::atomic<bool>& stop, unsigned timeout_ms);
  bool hasNew() const { return reader_.hasNew(); }
  void wakeReader() { reader_.wake(); }
  std::size_t slots() const { return reader_.geometry().slots; }

 private:
  RingReceiver(std::unique_ptr<Segment> segment, std::unique_ptr<Segment> bell, pid_t writer, Deliver deliver,
               Ended ended);
  void run();
  void finish(End why);
  // While lent: sleeps until given back, stopped, or a look at the writer is due.
  void park();

  std::unique_ptr<Segment> segment_;
  std::unique_ptr<Segment> bell_;
  ProcessWatch writer_;
  Deliver deliver_;
  Ended ended_;
  RingReader reader_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> lent_{false};
  std::atomic<bool> halt_{false};  // ends the thread's sleep on the ring: stopping or lent
  std::mutex lend_mutex_;
  std::condition_variable lend_changed_;
  bool parked_ = false;
  std::atomic<End> end_{End::Running};
  std::atomic<std::uint64_t> delivered_{0};
  std::atomic<std::uint64_t> lost_{0};
  std::atomic<std::uint64_t> refused_{0};
  std::thread thread_;
};

}  // namespace shm
}  // namespace RTC

#endif
