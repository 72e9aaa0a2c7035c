// A data port served by a program outside the layer's components, to take
// part in the data flow itself: a reader that an out-port is joined to
// (rtc-ctl print, record) and a writer joined to an in-port (rtc-ctl
// inject, play; the test kit's feed). It presents the data type name and
// repository id of the port it joins, as the layer refuses connections of
// another type, and is joined through the ports' own connect (see
// Client::join and Client::part), so the connector is a proper one on both
// sides and is ended the same way. What a peer hands it is held to the
// layer's bounds (<rtc/detail/bounds.h>), as at the layer's own ports.
#ifndef RTC_CLIENT_OWN_PORT_H
#define RTC_CLIENT_OWN_PORT_H

#include <RTCRemote.hh>

#include <functional>
#include <string>

namespace rtc_client {

// The servant; reached only through OwnPort below.
class OwnPortServant;

class OwnPort {
 public:
  // Called in the broker's threads with the bytes of each record that
  // arrives, and with none when a connector ends from the other side.
  using Sink = std::function<void(const std::string& connector_id, const RTC::Remote::Record* record)>;
  struct Type {
    std::string name;              // "gpsdata"
    std::string repository_id;     // "IDL:gpsdata:1.0"
    CORBA::TypeCode_var typecode;  // the joined port's, handed to whoever asks (get_type); may be nil
  };

  // A reader (`sink` set) or a writer, active in the broker's root POA.
  // Shown as "<program>.<pid>:<name>", as "rtc-ctl.4711:reader".
  OwnPort(const std::string& program, const std::string& name, const Type& type, Sink sink = nullptr);
  // Deactivates the servant; calls under way finish first.
  ~OwnPort();
  OwnPort(const OwnPort&) = delete;
  OwnPort& operator=(const OwnPort&) = delete;

  RTC::Remote::DataPort_ptr ref() const;

 private:
  OwnPortServant* servant_;
};

}  // namespace rtc_client

#endif
