// The CORBA connections of an out-port. One thread per out-port sends
// every written record to every peer in oneway batches, so a write costs
// the same for one connection or sixteen: it appends the record to each
// connection's queue (the oldest dropped and counted when full) and wakes
// that one thread. Each connection also has a thread of its own that only
// checks on its peer with a twoway call: when a window of bytes has gone
// out since the last answer (flow control, so a peer that stops reading
// never fills its socket and holds the sending thread), every second while
// records flow, and after a send failed. A check that times out is a hung
// peer: nothing more is sent to it until it answers, its queue drops the
// oldest. Failures in a row are a gone peer: given up.
//
// Threads: the sending thread starts with the out-port's first connection
// (an out-port nobody joined has none) and is joined when the Fanout goes;
// each connection's checker starts with its Sender and is joined with it.
#ifndef RTC_SRC_FANOUT_H
#define RTC_SRC_FANOUT_H

#include <RTCRemote.hh>
#include <rtc/Record.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace RTC {

// From the configuration (dataport.*), but for give_up_after.
struct SenderOptions {
  std::size_t queue_length{};  // records held per connection; the oldest go first
  unsigned call_timeout_ms{};  // a hung peer holds its checks no longer than this
  int give_up_after = 3;       // failed checks in a row before a gone peer is dropped
  bool oneway{};               // no flow control: checks only after a failed send
};

class Fanout;

// One connection to one in-port, served by its out-port's Fanout.
class Sender {
 public:
  // Joins the fan-out and starts the checks. The connector's in_port is the peer.
  Sender(const Remote::ConnectorProfile& connector, const SenderOptions& options, std::shared_ptr<Fanout> fanout);
  ~Sender();  // leaves the fan-out; a check in flight ends within the call timeout
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;

  // Asks the checks to end without waiting for them; no record is queued after.
  void stop();

  const Remote::ConnectorProfile& connector() const;
  std::string id() const;
  // True once the peer has been given up.
  bool gone() const;
  std::uint64_t dropped() const;

  // What the fan-out's thread and the checks share, under the fan-out's lock
  // unless atomic.
  struct State;

 private:
  void checks();

  std::shared_ptr<State> state_;
  // Shared: a sender taken out of its port may outlive the port's own hold.
  std::shared_ptr<Fanout> fanout_;
  std::thread checker_;
};

class Fanout {
 public:
  Fanout() = default;
  ~Fanout();  // stops and joins the sending thread
  Fanout(const Fanout&) = delete;
  Fanout& operator=(const Fanout&) = delete;

  // Queues one record for every connection; never blocks on a peer.
  void publish(const std::shared_ptr<const RecordBytes>& record);
  // Ends the sending thread; a send in flight ends within the call timeout.
  void stop();

 private:
  friend class Sender;
  struct Batch {
    std::shared_ptr<Sender::State> peer;
    std::vector<std::shared_ptr<const RecordBytes>> records;
    CORBA::ULongLong number = 0;
  };

  void add(const std::shared_ptr<Sender::State>& peer);
  void remove(const Sender::State* peer);
  bool ready(const Sender::State& peer) const;
  void run();
  void send(Batch& batch, Remote::RecordList& list);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::shared_ptr<Sender::State>> peers_;
  bool waiting_ = false;
  bool stopping_ = false;
  std::thread thread_;  // started with the first connection
};

struct Sender::State {
  State(const Remote::ConnectorProfile& c, const SenderOptions& o);

  const Remote::ConnectorProfile connector;
  const Remote::DataPort_var peer;  // for the checks, within the call timeout
  const Remote::DataPort_var data;  // the same port for the sends, within a short time-out
  const std::string peer_socket;    // its Unix socket, when it is on one
  const SenderOptions options;

  std::deque<std::shared_ptr<const RecordBytes>> queue;
  CORBA::ULongLong batch_number = 0;
  std::size_t unanswered = 0;  // bytes sent since the last check that was answered
  bool suspect = false;        // a send failed or a check went unanswered: send nothing until one is
  bool check_wanted = false;
  bool checking = false;
  bool stopping = false;
  std::chrono::steady_clock::time_point last_check;
  std::condition_variable check_wake;

  std::atomic<bool> gone{false};
  std::atomic<std::uint64_t> dropped{0};

  // Queues records, the oldest dropped and counted beyond the queue's length.
  void append(const std::shared_ptr<const RecordBytes>& record);
};

}  // namespace RTC

#endif
