// Records of any IDL type as JSON, by walking their TypeCode with the
// broker's DynamicAny: struct members by name in IDL order, chars as
// one-character strings, enums by name, sequences and arrays as arrays.
// Not-a-number and infinities become null (JSON has no such numbers);
// read back, null in a float or double member is a NaN.
#ifndef RTC_CTL_RECORD_JSON_H
#define RTC_CTL_RECORD_JSON_H

#include <omniORB4/CORBA.h>

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace rtc_ctl {

using Json = nlohmann::ordered_json;

// A value that does not fit the record's type; what() names the member.
class RecordError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The record an Any holds, as JSON.
Json recordToJson(const CORBA::Any& record);

// A record of type `type` made from JSON. Members left out are zero (empty
// strings, an enum's first value); a member the type lacks or a value of
// the wrong kind is a RecordError.
CORBA::Any recordFromJson(CORBA::TypeCode_ptr type, const Json& value);

// One line of JSON: strings escaped, bytes that are not UTF-8 replaced.
std::string jsonLine(const Json& value);

// The type behind any typedefs.
CORBA::TypeCode_ptr unaliased(CORBA::TypeCode_ptr type);

}  // namespace rtc_ctl

#endif
