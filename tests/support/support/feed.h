// Reaching a component from a test as the layer's own peers do: its remote
// object by instance name, and records put into one of its in-ports by a
// connected out-port of the test's own.
//
//   RTC::TimedLong order{};
//   order.data = 1;
//   support::feed(box.names(), "GPS0", 0, order);
//
// Include the headers of the record types before this one: the Any
// operators of a type in a module (RTC::TimedLong) are found only when
// declared before feed().
#ifndef SUPPORT_FEED_H
#define SUPPORT_FEED_H

#include "support/name_server.h"

#include <RTCRemote.hh>
#include <rtc/client/records.h>

#include <string>

namespace support {

// The test process's root POA, active: where the kit's servants live, and
// a test's own ports (a peer playing a port of its own making).
PortableServer::POA_ptr rootPoa();

// The component bound as <any host>.host_cxt/<instance>.rtc; throws
// std::runtime_error when there is none.
RTC::Remote::RTComponent_ptr component(NameServer& names, const std::string& instance);
// The rtc-manager bound as <any host>.host_cxt/<name>.mgr; likewise.
RTC::Remote::Manager_ptr manager(NameServer& names, const std::string& name = "manager");

// Puts one record into in-port number `port` (registration order) of the
// component; throws std::runtime_error (with the reason) when it is
// refused for its type or cannot be delivered. The record comes from an
// out-port of the test's own, joined to the in-port for it and parted
// afterwards, so the in-port takes it as from any other connector.
void feedAny(NameServer& names, const std::string& instance, unsigned port, const CORBA::Any& record);
// The same into an in-port known by its object; `where` names it in the
// errors.
void feedAny(RTC::Remote::DataPort_ptr in, const CORBA::Any& record, const std::string& where);

// The bytes of one record, as an out-port of its type sends them.
template <class T>
RTC::Remote::Record recordOf(const T& record) {
  CORBA::Any any;
  any <<= record;
  return rtc_client::recordBytes(any);
}

template <class T>
void feed(NameServer& names, const std::string& instance, unsigned port, const T& record) {
  CORBA::Any any;
  any <<= record;
  feedAny(names, instance, port, any);
}

}  // namespace support

#endif
