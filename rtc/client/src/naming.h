// The naming service as the client sees it: one context per host,
// "<host>.host_cxt", holding "<instance>.rtc" components and "<name>.mgr"
// managers, in each of a list of name servers.
#ifndef RTC_CLIENT_SRC_NAMING_H
#define RTC_CLIENT_SRC_NAMING_H

#include <rtc/client/client.h>

#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>

#include <functional>
#include <string>
#include <vector>

namespace rtc_client {
namespace detail {

struct Bound {
  Entry entry;
  CosNaming::NamingContext_var context;  // the host context that holds it
  CosNaming::Name name;                  // its name in that context
};

// Sets the longest wait for calls on one object reference.
void setTimeout(CORBA::Object_ptr object, double seconds);

class Naming {
 public:
  Naming(CORBA::ORB_ptr orb, const Options& options);

  // Every component and manager bound, in server order, state not yet
  // known. Servers that do not answer are skipped and named in
  // `warnings`; throws Unreachable when none answers.
  std::vector<Bound> walk(std::vector<std::string>& warnings);
  // The object bound; throws (as the broker does) when it cannot be read.
  CORBA::Object_ptr resolve(const Bound& bound);
  // Runs `ask` on `object` with the short ping time-out: its answer when
  // it answers, Dead when the object is gone (connection refused or
  // broken, object not existing), NoAnswer when it does not answer in time.
  // The default asks only whether the object exists (Inactive when it does).
  State probe(CORBA::Object_ptr object, const std::function<State()>& ask = nullptr);
  void unbind(const Bound& bound);

  // "the name server at a:1" or "any name server (a:1, b:2)"
  std::string where() const;
  const Options& options() const { return options_; }

 private:
  CORBA::ORB_var orb_;
  Options options_;
};

}  // namespace detail
}  // namespace rtc_client

#endif
