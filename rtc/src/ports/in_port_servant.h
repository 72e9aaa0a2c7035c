// The remote side of an in-port: it takes the connectors out-ports attach,
// checks where each comes from, and stores the records they put, in order,
// by calls or from a ring in shared memory.
#ifndef RTC_SRC_IN_PORT_SERVANT_H
#define RTC_SRC_IN_PORT_SERVANT_H

#include "ports/port_servant_base.h"
#include "ports/ring_feed.h"
#include "shm/shm_receiver.h"

#include <chrono>
#include <mutex>

namespace RTC {

// A ring's receiver known to the port's feed until it is destroyed.
struct LeaveFeed {
  std::shared_ptr<RingFeed> feed;
  void operator()(shm::RingReceiver* ring) const;
};
using FedRing = std::unique_ptr<shm::RingReceiver, LeaveFeed>;

class InPortServant : public PortServantBase {
 public:
  InPortServant(std::shared_ptr<ComponentLink> link, PortBase& port, CORBA::ULong index);

  // Joins the rings, outside the component's lock.
  void deactivate(PortableServer::POA_ptr poa) override;
  // The port's own look after its connectors, from the manager's run loop:
  // lets go of rings that ended, and asks one quiet out-port whether it is
  // still there. Never while a caller waits for a profile.
  void check();

  // Asks the out-port to connect: it keeps the sender, so it does the work.
  RTC::Remote::ConnectorProfile* connect(RTC::Remote::DataPort_ptr peer) override;
  void disconnect(const char* connector_id) override;
  // Takes a connector only from the out-port it names, when that port holds it.
  void attach(const RTC::Remote::ConnectorProfile& connector) override;
  void detach(const char* connector_id) override;
  // Stores records of a connector this port holds; a batch overtaken by a
  // newer one is stale. The count of records the port refused.
  CORBA::ULong put(const char* connector_id, CORBA::ULongLong batch, const RTC::Remote::RecordList& records) override;

 private:
  // One connector: as its out-port made it, and its order.
  struct InConnector {
    RTC::Remote::ConnectorProfile profile;
    CORBA::ULongLong last_batch = 0;
    std::chrono::steady_clock::time_point heard;  // its last batch, or a look that found its out-port
    FedRing ring;                                 // when its records come through shared memory
  };
  using Receivers = std::vector<FedRing>;

  Counters counters(PortBase& port) override;
  std::vector<RTC::Remote::ConnectorProfile> connectors() override;
  // Reads the ring a connector offers, when it can and is `wanted`; null
  // (and why, logged) when its records come by calls.
  FedRing readRing(const RTC::Remote::ConnectorProfile& connector, bool wanted);
  // Takes out the connectors whose ring has ended (or, with `all`, every
  // ring); the caller lets them go outside the lock.
  Receivers takeRings(bool all);
  // The out-port's TypeCode is ours, or one of the two is not known.
  bool sameLayout(RTC::Remote::DataPort_ptr out);
  void lookAtQuietConnector();

  std::shared_ptr<RingFeed> feed_;  // the port's, which may outlive it
  std::mutex mutex_;                // the connectors
  std::vector<InConnector> in_connectors_;
  std::atomic<std::uint64_t> unknown_{0};    // puts under a connector id this port does not know
  std::atomic<std::uint64_t> restarted_{0};  // batch numbers taken as a new start of the count
};

}  // namespace RTC

#endif
