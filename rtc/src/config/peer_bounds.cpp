/*
 * Checks the lengths and sizes in a connector or a peer's port profile against fixed limits and
 * returns the first reason for refusal as text, or an empty string when everything fits.
 */
#include <rtc/detail/bounds.h>
#include <rtc/detail/peer_bounds.h>

#include <omniORB4/CORBA.h>

namespace RTC {

namespace {

// A port's reference, as a connector carries it twice: far more than any
// of ours (a few hundred bytes, with the TLS parts).
const std::size_t kMaxReference = 2048;

std::string tooBig(const char* what, CORBA::Object_ptr object) {
  // Marshalling into memory measures the reference as it would travel, type id and profiles
  // included; exactly 2048 bytes still fits, 2049 does not.
  cdrMemoryStream stream;
  CORBA::Object::_marshalObjRef(object, stream);
  const std::size_t size = stream.bufSize();
  if (size <= kMaxReference) return "";
  return std::string(what) + " has " + std::to_string(size) + " bytes, more than " + std::to_string(kMaxReference);
}

}  // namespace

std::string unfitConnector(const Remote::ConnectorProfile& connector) {
  // A port's name here is "Instance:port", two names.
  const std::size_t port_name = 2 * bounds::kMaxName + 1;
  // The list is built in full before the loop starts, so all three checks run and the earliest
  // non-empty reason wins.
  for (const std::string& why : {bounds::tooLong("the connector id", connector.id.in()),
                                 bounds::tooLong("the out-port's name", connector.out_name.in(), port_name),
                                 bounds::tooLong("the in-port's name", connector.in_name.in(), port_name)}) {
    if (!why.empty()) return why;
  }
  // Counting first keeps the loop below to at most kMaxProperties passes, whatever length the
  // sequence has.
  const CORBA::ULong count = connector.properties.length();
  if (count > bounds::kMaxProperties)
    return "the connector has " + std::to_string(count) + " properties, more than " +
           std::to_string(bounds::kMaxProperties);
  for (CORBA::ULong i = 0; i < count; ++i) {
    std::string why = bounds::tooLong("a connector property's name", connector.properties[i].name.in());
    if (why.empty()) why = bounds::tooLong("a connector property's value", connector.properties[i].value.in());
    if (!why.empty()) return why;
  }
  // The references come last, as each must be marshalled to be measured; the in-port's is skipped
  // if the out-port's is already too big.
  std::string why = tooBig("the out-port's reference", connector.out_port.in());
  return why.empty() ? tooBig("the in-port's reference", connector.in_port.in()) : why;
}

std::string unfitPeerProfile(const Remote::PortProfile& profile) {
  // Owner and name arrive as separate fields here, so each gets the default limit rather than the
  // joined one.
  for (const std::string& why : {bounds::tooLong("the peer's instance name", profile.owner.in()),
                                 bounds::tooLong("the peer's port name", profile.name.in()),
                                 bounds::tooLong("the peer's data type", profile.data_type.in()),
                                 bounds::tooLong("the peer's repository id", profile.repository_id.in())}) {
    if (!why.empty()) return why;
  }
  return "";
}

}  // namespace RTC
