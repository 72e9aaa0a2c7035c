#include "sender.h"

#include "log.h"
#include "peer_socket.h"

#include <rtc/Faults.h>
#include <rtc/Sockets.h>

#include <omniORB4/minorCode.h>

#include <vector>

namespace RTC {

Sender::Sender(const Remote::ConnectorProfile& connector, const SenderOptions& options)
    : connector_(connector), options_(options) {
  if (options_.queue_length == 0) options_.queue_length = 1;
  peer_ = Remote::DataPort::_duplicate(connector_.in_port.in());
  omniORB::setClientCallTimeout(peer_.in(), options_.call_timeout_ms);
  peer_socket_ = unixSocketOf(peer_.in());
  thread_ = std::thread([this] { run(); });
}

Sender::~Sender() {
  stop();
  if (thread_.joinable()) thread_.join();
}

void Sender::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
}

void Sender::enqueue(const std::shared_ptr<const RecordBytes>& record) {
  bool was_empty;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    if (queue_.size() >= options_.queue_length) {
      queue_.pop_front();
      ++dropped_;
    }
    was_empty = queue_.empty();
    queue_.push_back(record);
  }
  // The sender drains the whole queue each time it wakes, so only the first
  // record after an empty queue needs to wake it.
  if (was_empty) wake_.notify_one();
}

bool Sender::pause(unsigned millis) {
  std::unique_lock<std::mutex> lock(mutex_);
  return !wake_.wait_for(lock, std::chrono::milliseconds(millis), [this] { return stopping_; });
}

void Sender::run() {
  Remote::RecordList batch;
  // The records of the batch in flight: its sequences borrow their bytes.
  std::vector<std::shared_ptr<const RecordBytes>> held;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      held.assign(queue_.begin(), queue_.end());
      queue_.clear();
    }
    batch.length(static_cast<CORBA::ULong>(held.size()));
    for (CORBA::ULong i = 0; i < batch.length(); ++i) {
      const auto size = static_cast<CORBA::ULong>(held[i]->size());
      batch[i].replace(size, size, const_cast<CORBA::Octet*>(held[i]->data()), false);
    }
    const bool alive = send(batch);
    batch.length(0);
    held.clear();
    if (!alive) {
      std::lock_guard<std::mutex> lock(mutex_);
      dropped_ += queue_.size();
      queue_.clear();
      stopping_ = true;  // takes no more records
      gone_ = true;
      return;
    }
  }
}

// A hung peer (stopped, overloaded) is not a gone one: the batch may still
// arrive when it wakes, and newer batches carry higher numbers, so it cannot
// overtake them. Go on with newer records.
void Sender::timed_out(const Remote::RecordList& batch) {
  dropped_ += batch.length();
  RTC_LOG(Debug, "%s does not answer %s within %u ms; records dropped", connector_.in_name.in(),
          connector_.out_name.in(), options_.call_timeout_ms);
}

bool Sender::send(Remote::RecordList& batch) {
  const char* out = connector_.out_name.in();
  const char* in = connector_.in_name.in();
  int failures = 0;
  unsigned backoff_ms = 100;
  for (;;) {
    const char* what = nullptr;
    try {
      std::string planted;
      if (faults::fire("send", planted)) throw CORBA::TRANSIENT(omni::TRANSIENT_ConnectFailed, CORBA::COMPLETED_NO);
      ++batch_number_;
      if (options_.oneway) {
        peer_->push(connector_.id.in(), batch_number_, batch);
      } else {
        peer_->put(connector_.id.in(), batch_number_, batch);
      }
      sent_ += batch.length();
      return true;
    } catch (const CORBA::TIMEOUT&) {
      // omniORB's own word for a call that timed out.
      timed_out(batch);
      return true;
    } catch (const CORBA::TRANSIENT& e) {
      // A stopped peer on a Unix socket takes no more connections once its
      // short queue of them is full: hung, not gone.
      if (e.minor() == omni::TRANSIENT_CallTimedout ||
          (e.minor() == omni::TRANSIENT_ConnectFailed && !peer_socket_.empty() &&
           sockets::probe(peer_socket_) == sockets::Probe::Busy)) {
        timed_out(batch);
        return true;
      }
      what = "TRANSIENT";
    } catch (const CORBA::COMM_FAILURE&) {
      what = "COMM_FAILURE";
    } catch (const CORBA::OBJECT_NOT_EXIST&) {
      what = "OBJECT_NOT_EXIST";
    } catch (const Remote::Failure& e) {
      RTC_LOG(Warn, "%s refused records of %s: %s", in, out, e.reason.in());
      dropped_ += batch.length();
      return true;
    } catch (const CORBA::SystemException& e) {
      what = e._name();
    } catch (const CORBA::Exception& e) {
      what = e._name();
    }
    if (++failures >= options_.give_up_after) {
      dropped_ += batch.length();
      RTC_LOG(Warn, "connection %s -> %s dropped: the peer is gone (%s)", out, in, what);
      return false;
    }
    if (!pause(backoff_ms)) return true;
    backoff_ms *= 2;
  }
}

}  // namespace RTC
