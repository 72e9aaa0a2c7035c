// Records of a type a tool knows only by its TypeCode, to and from the
// bytes that ports send: the CDR encapsulation of the port's type, with no
// TypeCode of its own. The one place where the client side converts.
#ifndef RTC_CLIENT_RECORDS_H
#define RTC_CLIENT_RECORDS_H

#include <RTCRemote.hh>

#include <cstddef>
#include <string>

namespace rtc_client {

// The bytes of the record an Any holds, as an out-port of its type sends them.
RTC::Remote::Record recordBytes(const CORBA::Any& record);

// The record of type `type` in `data`, as an Any; throws Error (Refused,
// the message starting with `action`) when the bytes are not exactly one
// record of that type.
CORBA::Any recordAny(CORBA::TypeCode_ptr type, const unsigned char* data, std::size_t size, const std::string& action);

}  // namespace rtc_client

#endif
