// A hostile peer on the layer's remote interfaces: each function is one
// attack, made as any program on the host could make it, straight through
// the IDL with no help from the layer's own code. It reports what the
// target answered and never judges; the tests do.
//
//   RTC::Remote::Manager_var manager = support::manager(box.names());
//   auto answer = security_testing::loadModule(manager, "/tmp/evil.so");
//   EXPECT_TRUE(answer.refused) << answer.reason;
#ifndef SECURITY_HOSTILE_H
#define SECURITY_HOSTILE_H

#include "support/name_server.h"

#include <RTCRemote.hh>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace security_testing {

// What the target said to one call: refused (a Failure or a system
// exception) with its reason, or taken.
struct Answer {
  bool refused = false;
  std::string reason;
};

// What it said to many calls of one kind.
struct Tally {
  unsigned taken = 0;
  unsigned refused = 0;
  std::string last_reason;  // of the last refusal
};

// The targets are found with support::component and support::manager
// (support/feed.h). Port number `index` of the component bound as <instance>.rtc.
RTC::Remote::DataPort_ptr port(support::NameServer& names, const std::string& instance, unsigned index);

// Bounds every call on `object` to `ms` milliseconds, so a hung target
// fails the attack instead of holding the test.
void limitCalls(CORBA::Object_ptr object, unsigned ms);

// Asks the manager to load the library at `path` (or a bare name).
Answer loadModule(RTC::Remote::Manager_ptr manager, const std::string& path, const std::string& initfunc = "");

// Sets a component's rate.
Answer setRate(RTC::Remote::RTComponent_ptr component, double hz);

// Asks `port` `count` times to connect to `peer`.
Tally connectRepeatedly(RTC::Remote::DataPort_ptr port, RTC::Remote::DataPort_ptr peer, unsigned count);

// Puts `record` into an in-port `count` times, each under a connector id
// never made (prefix + number).
Tally putUnknownConnectors(RTC::Remote::DataPort_ptr in, const CORBA::Any& record, unsigned count,
                           const std::string& prefix = "forged:");

// Puts one batch of `record` under `connector_id` (a real one, read with
// get_connectors, or any other) and batch number `batch`.
Answer putBatch(RTC::Remote::DataPort_ptr in, const std::string& connector_id, CORBA::ULongLong batch,
                const CORBA::Any& record);

// The id of the first connector of `port`; empty when it has none.
std::string firstConnector(RTC::Remote::DataPort_ptr port);

// Tells the in-port of `count` connectors that `out` never made, each
// naming `out` as its out-port.
Tally forgeAttach(RTC::Remote::DataPort_ptr in, RTC::Remote::DataPort_ptr out, unsigned count);

// Asks the manager to create a component of type `type_name`.
Answer createComponent(RTC::Remote::Manager_ptr manager, const std::string& type_name);

// Waits on the component's side until it is in `state`, for `timeout`
// seconds (infinity included); taken when the call returned at all.
Answer waitForState(RTC::Remote::RTComponent_ptr component, RTC::Remote::LifeCycleState state, double timeout);

// Asks `port` to end the connector `connector_id`.
Answer disconnect(RTC::Remote::DataPort_ptr port, const std::string& connector_id);

// Attaches to in-port `in` `count` connectors whose ids have `id_bytes`
// bytes, from an out-port served by the attacker itself, which lists each
// connector as a real out-port would (so only the in-port's own checks
// stand in the way).
Tally attachLongIds(RTC::Remote::DataPort_ptr in, unsigned count, std::size_t id_bytes);

// Asks out-port `out` to connect to an in-port served by the attacker,
// whose profile gives an instance name of `owner_bytes` bytes, and which
// takes every connector.
Answer connectLongOwner(RTC::Remote::DataPort_ptr out, std::size_t owner_bytes);

// The same with an in-port whose reference carries an object key of
// `key_bytes` bytes: the out-port would keep the reference in its profile.
Answer connectLargeReference(RTC::Remote::DataPort_ptr out, std::size_t key_bytes);
// A connect loop on the Unix socket at `path`, until the flood goes: two
// new connections a millisecond, with no word sent on any, each held until
// `count` are open; then the oldest is closed for each new one.
class Flood {
 public:
  Flood(const std::string& path, unsigned count);
  ~Flood();
  Flood(const Flood&) = delete;
  Flood& operator=(const Flood&) = delete;

  // Connections opened so far.
  unsigned opened() const { return opened_; }

 private:
  void run();

  std::string path_;
  std::vector<int> fds_;
  std::atomic<unsigned> opened_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace security_testing

#endif
