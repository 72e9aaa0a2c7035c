// Turning what the broker raises into the library's Error.
#ifndef RTC_CLIENT_SRC_ERRORS_H
#define RTC_CLIENT_SRC_ERRORS_H

#include <rtc/client/types.h>

#include <string>

namespace rtc_client {
namespace detail {

// Who a call went to, for messages.
struct Target {
  std::string what;  // "Waycalc0 (vm.host_cxt/Waycalc0.rtc)", "the name server at localhost:2809"
  std::string gone;  // what to do when it cannot be reached
};

Target nameServer(const std::string& address);
Target component(const std::string& instance, const std::string& path);
Target manager(const std::string& name, const std::string& path);

// Call from inside a catch block: rethrows the exception being handled as
// an Error that starts with `action` ("cannot activate Waycalc0") and
// says why and what to do. Errors already of our kind pass through.
[[noreturn]] void rethrowAsError(const std::string& action, const Target& target, double timeout_seconds);

}  // namespace detail
}  // namespace rtc_client

#endif
