// A seam at the broker boundary: a test plants a failure, and the next
// calls of that operation fail as if the broker or the peer had refused.
//
// Operations: "connect", "disconnect", "activate", "deactivate", "reset",
// "exit", "set_rate", "put" (an in-port refuses a batch), "send" (an
// out-port's call to its peer fails as if the peer were unreachable),
// "bind" (the naming service refuses a name), "load", "create".
//
// In another process: the environment variable RTC_FAULTS, read by
// Manager::init in a build with GUIDANCE_FAULT_SEAM (the tests' build), as "operation[:reason][*count],..." e.g.
// RTC_FAULTS="connect:no route*1,activate".
#ifndef RTC_DETAIL_FAULTS_H
#define RTC_DETAIL_FAULTS_H

#include <string>

namespace RTC {
namespace faults {

// The next `count` calls of `operation` fail with `reason` (count < 0: all).
void plant(const std::string& operation, const std::string& reason, int count = -1);
void clear();
// True (and the reason) when a planted failure fires for this call.
bool fire(const std::string& operation, std::string& reason);
// Plants what an RTC_FAULTS text lists; false with a message when malformed.
// Only in a build with GUIDANCE_FAULT_SEAM.
bool plantFromText(const std::string& text, std::string& error);

}  // namespace faults
}  // namespace RTC

#endif
