/*
 * Gives the fixed display text for a State: capitals for life-cycle states, small letters for
 * probe results, "unknown" for other values.
 */
#include <rtc/client/types.h>

namespace rtc_client {

const char* stateName(State state) {
  switch (state) {
    case State::Created:
      return "CREATED";
    case State::Inactive:
      return "INACTIVE";
    case State::Active:
      return "ACTIVE";
    case State::Error:
      return "ERROR";
    case State::NoAnswer:
      return "no answer";
    case State::Dead:
      return "dead";
  }
  return "unknown";
}

}  // namespace rtc_client
