// One connection of an out-port: a small queue and a thread that sends
// its records to the peer in-port, so that a write never waits on a peer.
#ifndef RTC_SRC_SENDER_H
#define RTC_SRC_SENDER_H

#include <RTCRemote.hh>
#include <rtc/Record.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace RTC {

// From the configuration (dataport.*), but for give_up_after.
struct SenderOptions {
  std::size_t queue_length{};  // records held per connection; the oldest go first
  unsigned call_timeout_ms{};  // a hung peer holds its sender no longer than this
  int give_up_after = 3;       // failed calls in a row before a gone peer is dropped
  bool oneway{};               // put (twoway) or push (oneway)
};

class Sender {
 public:
  // Starts the thread. The connector's in_port is the peer.
  Sender(const Remote::ConnectorProfile& connector, const SenderOptions& options);
  ~Sender();  // stops and joins; a call in flight ends within the call timeout
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;

  // Queues one record; never blocks. When the queue is full the oldest
  // record is dropped and counted.
  void enqueue(const std::shared_ptr<const RecordBytes>& record);
  // Asks the thread to end without waiting for it.
  void stop();

  const Remote::ConnectorProfile& connector() const { return connector_; }
  std::string id() const { return std::string(connector_.id.in()); }
  // True once the peer has been given up.
  bool gone() const { return gone_.load(); }
  std::uint64_t dropped() const { return dropped_.load(); }
  std::uint64_t sent() const { return sent_.load(); }

 private:
  void run();
  // Sends one batch; false when the peer is gone for good.
  bool send(Remote::RecordList& batch);
  void timed_out(const Remote::RecordList& batch);
  bool pause(unsigned millis);

  Remote::ConnectorProfile connector_;
  Remote::DataPort_var peer_;
  std::string peer_socket_;  // its Unix socket, when it is on one
  SenderOptions options_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<const RecordBytes>> queue_;
  bool stopping_ = false;
  std::uint64_t batch_number_ = 0;

  std::atomic<bool> gone_{false};
  std::atomic<std::uint64_t> dropped_{0};
  std::atomic<std::uint64_t> sent_{0};
  std::thread thread_;
};

}  // namespace RTC

#endif
