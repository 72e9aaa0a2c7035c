/*
 * Reads one ring in a thread of its own and can hand the reading to a borrower and take it back.
 * The thread drains records, and when none are left it looks for a closed ring, checks at
 * intervals that the writer lives, and sleeps on the bell. stopping_ and lent_ tell it what to do,
 * while halt_ only cuts its sleep short. lend and park meet under lend_mutex_ through parked_, so
 * the borrower starts only after the thread has let go.
 */
#include "shm/shm_receiver.h"

#include <unistd.h>

#include <chrono>

namespace RTC {
namespace shm {

std::unique_ptr<RingReceiver> RingReceiver::start(std::unique_ptr<Segment> segment, std::unique_ptr<Segment> bell,
                                                  pid_t writer, Deliver deliver, Ended ended, std::string& error) {
  if (!segment || !bell) {
    if (error.empty()) error = "no shared-memory segment to read";
    return nullptr;
  }
  std::unique_ptr<RingReceiver> receiver(
      new RingReceiver(std::move(segment), std::move(bell), writer, std::move(deliver), std::move(ended)));
  Bell ringing;
  if (!Bell::open(receiver->bell_->base(), receiver->bell_->size(), ringing, error) ||
      !receiver->reader_.open(receiver->segment_->base(), receiver->segment_->size(), ringing, error))
    return nullptr;
  if (!receiver->reader_.accept(getpid())) {
    error = "the ring is read by another in-port already";
    return nullptr;
  }
  // Started last, so on the failures above the receiver is destroyed with no thread to stop or
  // join.
  receiver->thread_ = std::thread([r = receiver.get()] { r->run(); });
  return receiver;
}

RingReceiver::RingReceiver(std::unique_ptr<Segment> segment, std::unique_ptr<Segment> bell, pid_t writer,
                           Deliver deliver, Ended ended)
    : segment_(std::move(segment)),
      bell_(std::move(bell)),
      writer_(writer),
      deliver_(std::move(deliver)),
      ended_(std::move(ended)) {}

RingReceiver::~RingReceiver() {
  stop();
  if (thread_.joinable()) thread_.join();
}

void RingReceiver::stop() {
  if (!thread_.joinable()) return;
  stopping_ = true;
  halt_ = true;
  // The flags are set before the wake, so that the thread finds them when it comes up.
  reader_.wake();
  { std::lock_guard<std::mutex> lock(lend_mutex_); }
  // Passing through the mutex first means a waiter that tested its condition before stopping_ was
  // set is now truly waiting, and this notice reaches it.
  lend_changed_.notify_all();
}

bool RingReceiver::lend() {
  std::unique_lock<std::mutex> lock(lend_mutex_);
  if (end_.load() != End::Running || stopping_) return false;
  lent_ = true;
  halt_ = true;
  reader_.wake();
  // Also ends when the thread finishes instead of parking, or the caller would wait for a reader
  // that no longer runs.
  lend_changed_.wait(lock, [this] { return parked_ || end_.load() != End::Running; });
  if (parked_) return true;
  lent_ = false;
  return false;
}

void RingReceiver::giveBack() {
  {
    std::lock_guard<std::mutex> lock(lend_mutex_);
    lent_ = false;
    // A stop that came during the loan keeps halt_ set, so the thread does not go back to a full
    // sleep.
    if (!stopping_) halt_ = false;
  }
  lend_changed_.notify_all();
}

void RingReceiver::park() {
  std::unique_lock<std::mutex> lock(lend_mutex_);
  parked_ = true;
  lend_changed_.notify_all();
  lend_changed_.wait_for(lock, std::chrono::milliseconds(kWatchMs), [this] { return stopping_ || !lent_; });
  // Stays true when only the watch interval ran out, as the borrower still has the reading.
  parked_ = lent_;
}

std::size_t RingReceiver::drainTo(const Deliver& to, std::size_t most) {
  std::size_t taken = reader_.drain(
      [&](const unsigned char* data, std::size_t size) {
        to(data, size);
        ++delivered_;
      },
      most);
  lost_ = reader_.lost();
  // A slot that was not sound is handed over as no bytes, which the
  // in-port refuses and counts as any record that is not one.
  for (std::uint64_t n = refused_.load(); n < reader_.refused(); ++n) to(nullptr, 0);
  // Remembers how far the loop above has reported: with 3 noted and 5 in the reader, two empty
  // records go out and 5 is kept.
  refused_ = reader_.refused();
  return taken;
}

void RingReceiver::sleep(const std::atomic<bool>& stop, unsigned timeout_ms) {
  reader_.waitForRecord(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms), stop);
}

void RingReceiver::finish(End why) {
  reader_.close();
  {
    std::lock_guard<std::mutex> lock(lend_mutex_);
    // Set under the mutex so that lend cannot miss it between its test and its wait.
    end_ = why;
  }
  lend_changed_.notify_all();
  // Called last and without the mutex held. A requested stop is not reported.
  if (why != End::Stopped && ended_) ended_(why);
}

void RingReceiver::run() {
  const std::size_t batch = reader_.geometry().slots;
  const auto watch = std::chrono::milliseconds(kWatchMs);
  auto looked = std::chrono::steady_clock::now();
  for (;;) {
    if (stopping_) return finish(End::Stopped);
    if (lent_) {
      // The borrower reads; this thread only learns whether the ring ends.
      park();
      if (!lent_) continue;
      if (reader_.writerClosed()) return finish(End::Closed);
    } else {
      if (drainTo(deliver_, batch) > 0) continue;
      // Whatever it wrote before it closed has been read.
      if (reader_.writerClosed()) return finish(End::Closed);
    }
    // A writer that writes is alive; one that has been quiet for a while
    // may be gone without a word.
    const auto now = std::chrono::steady_clock::now();
    if (now - looked >= watch) {
      looked = now;
      if (!writer_.alive()) {
        if (!lent_) drainTo(deliver_, batch);  // what it wrote just before it went
        return finish(End::WriterGone);
      }
    }
    // Waits on halt_ rather than stopping_, so that lend can end this sleep too. While lent, park
    // has already done the waiting.
    if (!lent_) reader_.waitForRecord(now + watch, halt_);
  }
}

}  // namespace shm
}  // namespace RTC
