#include "ports/fanout.h"

#include "ports/flow_window.h"
#include "base/log.h"
#include "remote/peer_socket.h"

#include <rtc/detail/faults.h>
#include <rtc/detail/sockets.h>

#include <omniORB4/minorCode.h>

#include <algorithm>
#include <limits>

namespace RTC {

namespace {

using Clock = std::chrono::steady_clock;

// While records flow, a peer is checked at least this often, so a gone one
// is noticed even when every oneway send seems to succeed.
const auto kCheckEvery = std::chrono::seconds(1);
// A send waits on nothing but a full socket or a new connection; should a
// peer still hold one that long, the send fails and the peer is checked,
// so the port's other connections wait no longer.
const unsigned kSendTimeoutMs = 250;

// A reference of its own to the same object: omniORB keeps a call time-out
// per reference, and the sends need a shorter one than the checks.
Remote::DataPort_ptr ownReference(Remote::DataPort_ptr port) {
  int argc = 0;
  CORBA::ORB_var orb = CORBA::ORB_init(argc, nullptr);
  CORBA::String_var ior = orb->object_to_string(port);
  CORBA::Object_var copy = orb->string_to_object(ior.in());
  return Remote::DataPort::_narrow(copy.in());
}

enum class Answer { Answered, Hung, Gone, Stopped };

}  // namespace

Sender::State::State(const Remote::ConnectorProfile& c, const SenderOptions& o)
    : connector(c),
      peer(ownReference(c.in_port.in())),
      data(ownReference(c.in_port.in())),
      peer_socket(unixSocketOf(c.in_port.in())),
      options(o),
      last_check(Clock::now()) {
  omniORB::setClientCallTimeout(peer.in(), options.call_timeout_ms);
  omniORB::setClientCallTimeout(data.in(), std::min(options.call_timeout_ms, kSendTimeoutMs));
}

void Sender::State::append(const std::shared_ptr<const RecordBytes>& record) {
  if (queue.size() >= std::max<std::size_t>(options.queue_length, 1)) {
    queue.pop_front();
    ++dropped;
  }
  queue.push_back(record);
}

Sender::Sender(const Remote::ConnectorProfile& connector, const SenderOptions& options, std::shared_ptr<Fanout> fanout)
    : state_(std::make_shared<State>(connector, options)), fanout_(std::move(fanout)) {
  checker_ = std::thread([this] { checks(); });
  fanout_->add(state_);
}

Sender::~Sender() {
  stop();
  fanout_->remove(state_.get());
  if (checker_.joinable()) checker_.join();
}

void Sender::stop() {
  {
    std::lock_guard<std::mutex> lock(fanout_->mutex_);
    state_->stopping = true;
  }
  state_->check_wake.notify_one();
}

const Remote::ConnectorProfile& Sender::connector() const { return state_->connector; }
std::string Sender::id() const { return std::string(state_->connector.id.in()); }
bool Sender::gone() const { return state_->gone.load(); }
std::uint64_t Sender::dropped() const { return state_->dropped.load(); }

namespace {

// One twoway call to the peer: does it answer, and if not, is it hung (it
// may answer later) or gone? A gone peer is asked give_up_after times,
// 100 and 200 ms apart; `pause` waits between, false when the check is to end.
template <class Pause>
Answer ask(Sender::State& s, Pause&& pause) {
  const char* out = s.connector.out_name.in();
  const char* in = s.connector.in_name.in();
  int failures = 0;
  unsigned backoff_ms = 100;
  for (;;) {
    const char* what = nullptr;
    try {
      std::string planted;
      if (faults::fire("send", planted)) throw CORBA::TRANSIENT(omni::TRANSIENT_ConnectFailed, CORBA::COMPLETED_NO);
      if (!s.peer->_non_existent()) return Answer::Answered;
      what = "OBJECT_NOT_EXIST";
    } catch (const CORBA::TIMEOUT&) {
      return Answer::Hung;
    } catch (const CORBA::TRANSIENT& e) {
      // A stopped peer on a Unix socket takes no more connections once its
      // short queue of them is full: hung, not gone.
      if (e.minor() == omni::TRANSIENT_CallTimedout ||
          (e.minor() == omni::TRANSIENT_ConnectFailed && !s.peer_socket.empty() &&
           sockets::probe(s.peer_socket) == sockets::Probe::Busy))
        return Answer::Hung;
      what = "TRANSIENT";
    } catch (const CORBA::COMM_FAILURE&) {
      what = "COMM_FAILURE";
    } catch (const CORBA::OBJECT_NOT_EXIST&) {
      what = "OBJECT_NOT_EXIST";
    } catch (const CORBA::SystemException& e) {
      what = e._name();
    } catch (const CORBA::Exception& e) {
      what = e._name();
    }
    if (++failures >= s.options.give_up_after) {
      RTC_LOG(Warn, "connection %s -> %s dropped: the peer is gone (%s)", out, in, what);
      return Answer::Gone;
    }
    if (!pause(backoff_ms)) return Answer::Stopped;
    backoff_ms *= 2;
  }
}

}  // namespace

void Sender::checks() {
  State& s = *state_;
  std::unique_lock<std::mutex> lock(fanout_->mutex_);
  auto pause = [&](unsigned ms) {
    return !s.check_wake.wait_for(lock, std::chrono::milliseconds(ms), [&] { return s.stopping; });
  };
  auto wanted = [&] { return s.stopping || s.check_wanted; };
  for (;;) {
    // What went out is answered within a second even when nothing follows
    // it: a oneway batch to a peer that has just gone fails without a word,
    // and the peer would otherwise stay a connection until the next write.
    while (!wanted()) {
      if (s.options.oneway || s.unanswered == 0) {
        // Until something goes out: from then on the second counts.
        s.check_wake.wait(lock, [&] { return wanted() || (!s.options.oneway && s.unanswered > 0); });
      } else if (!s.check_wake.wait_until(lock, s.last_check + kCheckEvery, wanted) && s.unanswered > 0) {
        s.check_wanted = true;
      }
    }
    if (s.stopping) return;
    s.check_wanted = false;
    s.checking = true;
    const std::size_t covered = s.unanswered;  // what was sent before the question
    lock.unlock();
    // The lock is taken again only to pause between attempts.
    Answer answer;
    {
      std::unique_lock<std::mutex> relock(fanout_->mutex_, std::defer_lock);
      answer = ask(s, [&](unsigned ms) {
        relock.lock();
        const bool go_on = !s.check_wake.wait_for(relock, std::chrono::milliseconds(ms), [&] { return s.stopping; });
        relock.unlock();
        return go_on;
      });
    }
    lock.lock();
    s.checking = false;
    s.last_check = Clock::now();
    switch (answer) {
      case Answer::Answered:
        s.unanswered -= std::min(covered, s.unanswered);
        s.suspect = false;
        // What went out while the check was on its way is answered by the
        // next one; without it a full window would wait for ever.
        if (!s.options.oneway && s.unanswered >= kWindow / 2) s.check_wanted = true;
        if (!s.queue.empty()) fanout_->wake_.notify_one();
        break;
      case Answer::Hung:
        // Stopped or overloaded: what was sent may still arrive, newer
        // records wait in the queue (the oldest dropped) until it answers.
        RTC_LOG(Debug, "%s does not answer %s within %u ms", s.connector.in_name.in(), s.connector.out_name.in(),
                s.options.call_timeout_ms);
        s.suspect = true;
        s.check_wanted = true;
        if (!pause(100)) return;
        break;
      case Answer::Gone:
        s.gone = true;
        s.dropped += s.queue.size();
        s.queue.clear();
        return;
      case Answer::Stopped:
        return;
    }
  }
}

Fanout::~Fanout() {
  stop();
  if (thread_.joinable()) thread_.join();
}

void Fanout::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
}

void Fanout::add(const std::shared_ptr<Sender::State>& peer) {
  std::lock_guard<std::mutex> lock(mutex_);
  peers_.push_back(peer);
  if (!thread_.joinable() && !stopping_) thread_ = std::thread([this] { run(); });
}

void Fanout::remove(const Sender::State* peer) {
  std::lock_guard<std::mutex> lock(mutex_);
  peers_.erase(std::remove_if(peers_.begin(), peers_.end(), [peer](const auto& p) { return p.get() == peer; }),
               peers_.end());
}

void Fanout::publish(const std::shared_ptr<const RecordBytes>& record) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& peer : peers_) {
      if (peer->stopping || peer->gone) continue;
      peer->append(record);
      wake = wake || ready(*peer);
    }
    wake = wake && waiting_;
  }
  // One wake-up per write at most, whatever the number of connections.
  if (wake) wake_.notify_one();
}

bool Fanout::ready(const Sender::State& peer) const {
  if (peer.stopping || peer.gone || peer.suspect || peer.queue.empty()) return false;
  return peer.options.oneway || peer.unanswered < kWindow;
}

void Fanout::run() {
  std::vector<Batch> batches;
  Remote::RecordList list;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      waiting_ = true;
      wake_.wait(lock, [this] {
        return stopping_ || std::any_of(peers_.begin(), peers_.end(), [this](const auto& p) { return ready(*p); });
      });
      waiting_ = false;
      if (stopping_) return;
      // What is queued, one batch per peer, as much as its window has room
      // for (so no send fills a slow peer's socket and holds this thread);
      // while they go out, new records gather into the next ones.
      const auto now = Clock::now();
      for (auto& peer : peers_) {
        if (!ready(*peer)) continue;
        const auto room = peer->options.oneway ? std::numeric_limits<std::size_t>::max() : kWindow - peer->unanswered;
        const BatchTake take = nextBatch(peer->queue, room);
        const auto end = peer->queue.begin() + static_cast<std::ptrdiff_t>(take.records);
        Batch b{peer, {peer->queue.begin(), end}, ++peer->batch_number};
        peer->queue.erase(peer->queue.begin(), end);
        const bool first = peer->unanswered == 0;
        peer->unanswered += take.bytes;
        const bool due = peer->unanswered >= kWindow / 2 || now - peer->last_check >= kCheckEvery;
        if (!peer->options.oneway && due && !peer->checking && !peer->check_wanted) {
          peer->check_wanted = true;
          peer->check_wake.notify_one();
        } else if (!peer->options.oneway && first) {
          // Its checks wait for nothing but this while all is answered.
          peer->check_wake.notify_one();
        }
        batches.push_back(std::move(b));
      }
    }
    for (auto& b : batches) send(b, list);
    batches.clear();
  }
}

void Fanout::send(Batch& b, Remote::RecordList& list) {
  Sender::State& s = *b.peer;
  list.length(static_cast<CORBA::ULong>(b.records.size()));
  for (CORBA::ULong i = 0; i < list.length(); ++i) {
    // The sequences borrow the shared bytes; `b` holds them until the call is over.
    const auto size = static_cast<CORBA::ULong>(b.records[i]->size());
    list[i].replace(size, size, const_cast<CORBA::Octet*>(b.records[i]->data()), false);
  }
  const char* failed = nullptr;
  try {
    std::string planted;
    if (faults::fire("send", planted)) throw CORBA::TRANSIENT(omni::TRANSIENT_ConnectFailed, CORBA::COMPLETED_NO);
    s.data->push(s.connector.id.in(), b.number, list);
  } catch (const CORBA::SystemException& e) {
    failed = e._name();
  } catch (const CORBA::Exception& e) {
    failed = e._name();
  }
  list.length(0);
  if (failed == nullptr) return;
  RTC_LOG(Debug, "records of %s to %s not sent (%s); checking the peer", s.connector.out_name.in(),
          s.connector.in_name.in(), failed);
  {
    // The records go back to the front of the queue, behind nothing newer:
    // they are sent again once the peer answers, unless newer ones push
    // them out first.
    std::lock_guard<std::mutex> lock(mutex_);
    std::deque<std::shared_ptr<const RecordBytes>> newer;
    newer.swap(s.queue);
    for (const auto& r : b.records) s.append(r);
    for (const auto& r : newer) s.append(r);
    s.suspect = true;
    s.check_wanted = true;
  }
  s.check_wake.notify_one();
}

}  // namespace RTC
