// The remote side of an out-port: it makes connectors to in-ports, with a
// ring in shared memory when both ends can use one, and sends its records
// through them. It takes no connectors and no records of others.
#ifndef RTC_SRC_OUT_PORT_SERVANT_H
#define RTC_SRC_OUT_PORT_SERVANT_H

#include "ports/port_servant_base.h"
#include "shm/shm_link.h"

namespace RTC {

class OutPortServant : public PortServantBase {
 public:
  OutPortServant(std::shared_ptr<ComponentLink> link, PortBase& port, CORBA::ULong index);

  // Makes the connector, has the in-port attach it, then starts sending.
  RTC::Remote::ConnectorProfile* connect(RTC::Remote::DataPort_ptr peer) override;
  // Stops sending, then tells the in-port.
  void disconnect(const char* connector_id) override;
  // Refused: only in-ports take connectors.
  void attach(const RTC::Remote::ConnectorProfile& connector) override;
  // Nothing to do: an out-port's connectors end with disconnect.
  void detach(const char* connector_id) override;
  // Refused: an out-port takes no records.
  CORBA::ULong put(const char* connector_id, CORBA::ULongLong batch, const RTC::Remote::RecordList& records) override;

 private:
  Counters counters(PortBase& port) override;
  std::vector<RTC::Remote::ConnectorProfile> connectors() override;
  // A ring to offer with a new connector, when this program's ports use
  // shared memory and one can be made.
  std::unique_ptr<shm::RingLink> offerRing(const std::string& me, const std::string& them);
};

}  // namespace RTC

#endif
