#include "taps.h"

#include "stop_signals.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace rtc_ctl {

using namespace std::chrono_literals;

namespace {

// A copy of its own: a plain copy shares the broker's buffer, which the
// broker's thread frees when the call ends, under a count of its own that
// the readers' thread cannot see.
CORBA::Any ownCopy(const CORBA::Any& record) {
  cdrMemoryStream stream;
  record >>= stream;
  CORBA::Any copy;
  copy <<= stream;
  return copy;
}

}  // namespace

// Shared with the readers' sinks, which the broker may still call while
// the Taps go.
struct Taps::Queue {
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<Arrival> records;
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
  if (port.info.kind == rtc_client::PortKind::In) writers = client_.peersOf(port, action_);
  if (writers.empty())
    throw rtc_client::Error(rtc_client::Error::Kind::NotFound,
                            action_ + ": " + port.name() + " has no connections, so nothing reaches it");
  for (const auto& writer : writers) {
    std::shared_ptr<Queue> queue = queue_;
    auto sink = [queue, index](const std::string&, const CORBA::Any* record) {
      std::lock_guard<std::mutex> lock(queue->mutex);
      if (record == nullptr) {
        --queue->open;
      } else {
        queue->records.push_back(Arrival{index, ownCopy(*record), std::chrono::steady_clock::now()});
      }
      queue->arrived.notify_one();
    };
    readers_.push_back(
        std::make_unique<OwnPort>("reader", OwnPort::Type{writer.info.data_type, writer.info.repository_id}, sink));
    {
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

std::optional<Arrival> Taps::next() {
  for (;;) {
    if (stopRequested()) return std::nullopt;
    {
      std::unique_lock<std::mutex> lock(queue_->mutex);
      queue_->arrived.wait_for(lock, 50ms, [&] { return !queue_->records.empty() || queue_->open == 0; });
      if (!queue_->records.empty()) {
        Arrival a = std::move(queue_->records.front());
        queue_->records.pop_front();
        return a;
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
