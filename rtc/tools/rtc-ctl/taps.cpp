/*
 * Gathers the records of several writers into one queue and hands them out in arrival order. add()
 * joins one reader per out-port; the reader's sink, called by the broker, copies the bytes into
 * the queue under its mutex and wakes next(). next() takes the oldest entry and turns it into an
 * Any after letting go of the lock. readers_, port_of_ and type_of_ grow together, so the reader
 * number queued with the bytes indexes the latter two.
 */
#include "taps.h"

#include "stop_signals.h"

#include <rtc/client/records.h>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace rtc_ctl {

using namespace std::chrono_literals;

// Shared with the readers' sinks, which the broker may still call while
// the Taps go.
struct Taps::Queue {
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<Bytes> records;
  std::size_t open = 0;  // connectors not ended from the other side
};

Taps::Taps(rtc_client::Client& client, std::string action)
    : client_(client), action_(std::move(action)), queue_(std::make_shared<Queue>()) {}

Taps::~Taps() {
  for (const auto& j : joined_) client_.part(j.writer, j.connector_id);
}

void Taps::add(const rtc_client::RemotePort& port) {
  const std::size_t index = ports_++;
  std::vector<rtc_client::RemotePort> writers{port};
  // An in-port is replaced by the out-ports that feed it. If the second port added has three
  // writers, it gets three readers, and port_of_ holds 1 for each.
  if (port.info.kind == rtc_client::PortKind::In) writers = client_.peersOf(port, action_);
  if (writers.empty())
    throw rtc_client::Error(rtc_client::Error::Kind::NotFound,
                            action_ + ": " + port.name() + " has no connections, so nothing reaches it");
  for (const auto& writer : writers) {
    std::shared_ptr<Queue> queue = queue_;
    const std::size_t reader = readers_.size();
    // A copy of the bytes of its own: the broker frees its buffer when the call ends.
    auto sink = [queue, reader](const std::string&, const RTC::Remote::Record* record) {
      std::lock_guard<std::mutex> lock(queue->mutex);
      if (record == nullptr) {
        --queue->open;
      } else {
        const unsigned char* data = record->get_buffer();
        queue->records.push_back(Bytes{reader, std::vector<unsigned char>(data, data + record->length()),
                                       std::chrono::steady_clock::now(), std::chrono::system_clock::now()});
      }
      queue->arrived.notify_one();
    };
    CORBA::TypeCode_var type = client_.recordType(writer, action_);
    readers_.push_back(std::make_unique<rtc_client::OwnPort>(
        "rtc-ctl", "reader", rtc_client::OwnPort::Type{writer.info.data_type, writer.info.repository_id, type}, sink));
    port_of_.push_back(index);
    type_of_.push_back(type);
    {
      // Counted before the join, because the sink may report an end as soon as the connection
      // exists, and open is unsigned: a decrement from zero would wrap. The catch below takes the
      // count back when the join fails.
      std::lock_guard<std::mutex> lock(queue_->mutex);
      ++queue_->open;
    }
    try {
      joined_.push_back({writer, client_.join(writer, readers_.back()->ref(), action_)});
    } catch (...) {
      std::lock_guard<std::mutex> lock(queue_->mutex);
      --queue_->open;
      throw;
    }
  }
}

std::optional<Arrival> Taps::next(std::optional<std::chrono::steady_clock::time_point> until) {
  for (;;) {
    if (stopRequested() || (until && std::chrono::steady_clock::now() >= *until)) return std::nullopt;
    {
      std::unique_lock<std::mutex> lock(queue_->mutex);
      // Neither a stop signal nor `until` wakes this condition, so the short wait bounds how late
      // they are noticed. Queued records go before open == 0: those that arrived before the last
      // connection ended are still handed out before the error.
      queue_->arrived.wait_for(lock, 50ms, [&] { return !queue_->records.empty() || queue_->open == 0; });
      if (!queue_->records.empty()) {
        Bytes b = std::move(queue_->records.front());
        queue_->records.pop_front();
        lock.unlock();
        return Arrival{port_of_[b.reader],
                       rtc_client::recordAny(type_of_[b.reader].in(), b.record.data(), b.record.size(), action_), b.at,
                       b.wall};
      }
      if (queue_->open == 0) {
        // Nothing to part any more.
        joined_.clear();
        throw rtc_client::Error(rtc_client::Error::Kind::NotFound,
                                action_ + ": its connections were ended from the other side (has the writer gone?)");
      }
    }
  }
}

}  // namespace rtc_ctl
