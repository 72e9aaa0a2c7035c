/*
 * Turns a failed remote call into one readable message. The small builders describe who was called
 * and give a hint for when it cannot be reached; rethrowAsError then picks the error kind and
 * wording by the type of the exception in flight. A caller therefore prepares the Target and
 * passes it on from its catch block.
 */
#include "errors.h"

#include <RTCRemote.hh>
#include <rtc/detail/sockets.h>

#include <cstdio>

namespace rtc_client {
namespace detail {

Target nameServer(const std::string& address) {
  // A socket another user's directory hides says so, not "is it running?".
  std::string why;
  // For "unix:/run/names" the check gets "/run/names". Other addresses leave why empty and so get
  // the omniNames hint below.
  if (address.compare(0, 5, "unix:") == 0) why = RTC::sockets::whyUnreachable(address.substr(5));
  if (why.empty() || why == "no such socket") why = "is omniNames running?";
  return {"the name server at " + address, why};
}

Target component(const std::string& instance, const std::string& path) {
  return {instance + " (" + path + ")", "has its process ended? rtc-ctl clean removes the names of dead components"};
}

Target manager(const std::string& name, const std::string& path) {
  return {"the manager " + name + " (" + path + ")", "is rtc-manager running?"};
}

void rethrowAsError(const std::string& action, const Target& target, double timeout_seconds) {
  using K = Error::Kind;
  try {
    // Raises the caller's exception again so that the handlers below can sort it by type. With
    // none being handled, this would end the program.
    throw;
  } catch (const Error&) {
    throw;
  } catch (const RTC::Remote::Failure& e) {
    // The layer's own reasons often say what failed already.
    const std::string reason = e.reason.in();
    // A reason that begins with "cannot " stands alone, which avoids "cannot join A: cannot
    // connect B".
    throw Error(K::Refused, reason.rfind("cannot ", 0) == 0 ? reason : action + ": " + reason);
  } catch (const CORBA::TRANSIENT&) {
    // The specific handlers must stay ahead of SystemException, their base class, or it would
    // catch them first and their hints would be lost.
    throw Error(K::Unreachable, action + ": cannot reach " + target.what + ": " + target.gone);
  } catch (const CORBA::COMM_FAILURE&) {
    throw Error(K::Unreachable,
                action + ": the connection to " + target.what + " broke during the call: " + target.gone);
  } catch (const CORBA::OBJECT_NOT_EXIST&) {
    throw Error(K::NotFound, action + ": " + target.what + " no longer exists: " + target.gone);
  } catch (const CORBA::TIMEOUT&) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", timeout_seconds);
    throw Error(K::Unreachable, action + ": " + target.what + " did not answer within " + seconds +
                                    " s: is its process stopped or stuck?");
  } catch (const CORBA::SystemException& e) {
    char minor[32];
    std::snprintf(minor, sizeof minor, "0x%lx", static_cast<unsigned long>(e.minor()));
    throw Error(K::Unreachable,
                action + ": " + target.what + " failed with CORBA::" + e._name() + " (minor " + minor + ")");
  } catch (const CORBA::Exception& e) {
    throw Error(K::Refused, action + ": " + target.what + " raised " + e._name());
  }
}

}  // namespace detail
}  // namespace rtc_client
