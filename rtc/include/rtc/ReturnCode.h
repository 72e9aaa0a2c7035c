// Result codes of the component callbacks, and the id handed to them.
#ifndef RTC_RETURNCODE_H
#define RTC_RETURNCODE_H

#include <omniORB4/CORBA.h>

namespace RTC {

enum ReturnCode_t { RTC_OK = 0, RTC_ERROR, BAD_PARAMETER, UNSUPPORTED, OUT_OF_RESOURCES, PRECONDITION_NOT_MET };

// Identifier of the execution context that calls a callback.
typedef CORBA::ULong UniqueId;

}  // namespace RTC

#endif
