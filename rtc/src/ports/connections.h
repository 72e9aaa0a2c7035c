// The connection state of an out-port: its local taps, one sender per
// in-port reached through the broker (all served by the port's one fan-out
// thread), and one ring per in-port reached through shared memory.
#ifndef RTC_SRC_CONNECTIONS_H
#define RTC_SRC_CONNECTIONS_H

#include <rtc/PortBase.h>

#include "ports/fanout.h"
#include "shm/shm_link.h"

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace RTC {

struct OutPortBase::Connections {
  std::mutex mutex;
  std::vector<std::pair<int, Tap>> taps;
  int next_tap = 1;
  std::shared_ptr<Fanout> fanout = std::make_shared<Fanout>();  // before the senders, which leave it as they go
  std::vector<std::unique_ptr<Sender>> senders;
  // Connectors being made: their in-port has been asked and may look.
  std::vector<Remote::ConnectorProfile> pending;
  std::uint64_t retired_dropped = 0;  // drops of senders no longer here

  // Holds a place for a connector being made; false when the port has
  // `most` connectors already.
  bool reserve(const Remote::ConnectorProfile& connector, std::size_t most);
  // The place becomes the sender's, or goes when the sender is null.
  void settle(const std::string& id, std::unique_ptr<Sender> sender);
  // Takes one sender out; null when there is none of that id. The caller
  // destroys it outside the lock (that joins its thread).
  std::unique_ptr<Sender> remove(const std::string& id);
  // Takes out every sender, or only those whose peer is gone.
  std::vector<std::unique_ptr<Sender>> removeAll(bool gone_only);
  // Ends the sending, lets every check go without waiting and closes every
  // ring (shutdown).
  void stopAll();

  // Connections through shared memory, written in the writer's thread.
  std::vector<std::unique_ptr<shm::RingLink>> rings;
  // What their readers sleep on; made with the first ring offered.
  std::shared_ptr<shm::PortBell> bell;
  // The bell, made when there is none; null, with the reason, when it
  // cannot be.
  std::shared_ptr<shm::PortBell> portBell(std::string& error);
  // The place becomes the ring's.
  void settleRing(const std::string& id, std::unique_ptr<shm::RingLink> ring);
  // Takes one ring out; null when there is none of that id.
  std::unique_ptr<shm::RingLink> removeRing(const std::string& id);
  // Drops the rings whose reader is gone, with a warning each.
  void removeGoneRings();
  // The connectors, those being made included.
  std::vector<Remote::ConnectorProfile> connectors();
  // Records dropped by every sender this port has had.
  std::uint64_t dropped();
};

}  // namespace RTC

#endif
