// The outside view of a running system: finds components and managers in
// the naming service, reads their profiles, connects their ports and
// drives their life cycle. rtc-ctl is a thin shell around it, and a
// program that starts and wires a whole system uses it the same way.
//
//   rtc_client::Client client({"unix:/home/op/.local/state/guidance/run/sockets/names"});
//   client.waitForComponent("Waycalc0", 10.0);
//   client.connect("Fixreplay0:out", "Waycalc0:in");   // the gpsdata "in"
//   client.activate("Waycalc0");
//   ...
//   client.deactivate("Waycalc0", 30.0);                // and wait for it
//   client.exit("Waycalc0");
//
// Components are named by instance ("Waycalc0"), or by host and instance
// ("vm/Waycalc0") where two hosts have the same instance name. Ports are
// named as in address.h. Every method throws rtc_client::Error with a
// message that says what failed, where, and what to do.
//
// Not thread-safe: use one Client per thread.
#ifndef RTC_CLIENT_CLIENT_H
#define RTC_CLIENT_CLIENT_H

#include <rtc/client/address.h>
#include <rtc/client/remote_port.h>
#include <rtc/client/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rtc_client {

// The layer's default: the name server of the default system, on its
// Unix socket.
std::vector<std::string> defaultServers();

struct Options {
  // Name servers as "host:port" (port 2809 when left out) or "unix:/path",
  // searched in this order.
  std::vector<std::string> nameservers = defaultServers();
  // Longest wait for one remote call, in seconds.
  double call_timeout = 5.0;
  // Longest wait for the short ping that tells live objects from dead ones.
  double ping_timeout = 2.0;
  // profile() keeps each component's reference and asks the name server
  // again only after a call on it fails: for a caller that asks the same
  // components often and would otherwise walk the names each time.
  bool keep_references = false;
};

// "localhost:2809,otherhost" as a list; empty items are dropped.
std::vector<std::string> splitServers(const std::string& list);

class Client {
 public:
  // Starts the broker if the process has none yet. Reaches no server
  // until the first call.
  explicit Client(Options options = Options());
  explicit Client(const std::vector<std::string>& nameservers);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Every component and manager bound in every reachable name server,
  // sorted by path, dead ones included and marked. Throws Unreachable only
  // when no name server answers; servers that do not answer when others
  // do are named by warnings().
  std::vector<Entry> list();
  // How many components and managers are bound, from the names alone: no
  // object is asked, so it costs only the name servers. Throws
  // Unreachable as list() does.
  std::size_t countBound();
  // What the last call found wrong without failing ("name server at ...
  // does not answer").
  const std::vector<std::string>& warnings() const;

  ComponentInfo profile(const std::string& instance);
  State state(const std::string& instance);
  // Waits up to `timeout` seconds until the instance is bound and answers.
  void waitForComponent(const std::string& instance, double timeout);

  // Joins an out-port to an in-port (see choosePorts) and returns the new
  // connection.
  Connection connect(const std::string& out, const std::string& in);
  // Ends the connections between the two ports; the number ended. Throws
  // NotFound when they are not connected.
  int disconnect(const std::string& out, const std::string& in);
  // Ends every connection of one port; the number ended.
  int disconnectAll(const std::string& port);

  // The one port an address names (Ambiguous when it names several).
  RemotePort port(const std::string& address);
  // The ports at the other ends of `port`'s connections: out-ports of an
  // in-port, in-ports of an out-port. `action` starts the messages
  // ("cannot print Waycalc0:in").
  std::vector<RemotePort> peersOf(const RemotePort& port, const std::string& action);
  // The TypeCode of the port's records, with member names.
  CORBA::TypeCode_ptr recordType(const RemotePort& port, const std::string& action);
  // Joins a port of the caller's own to `port` (the port asked does the
  // work) and returns the connector's id.
  std::string join(const RemotePort& port, RTC::Remote::DataPort_ptr own, const std::string& action);
  // Ends a connector of `port`; one already gone is no error.
  void part(const RemotePort& port, const std::string& connector_id);
  // Hands records to an in-port as the out-port of connector `id` would;
  // Refused when the port refuses any of them.
  void put(const RemotePort& port, const std::string& id, unsigned long long batch,
           const RTC::Remote::RecordList& records, const std::string& action);

  void activate(const std::string& instance);
  // With wait > 0, also waits up to that many seconds for INACTIVE (the
  // running cycle ends first); throws TimedOut when it is not reached.
  // `waiting`, when given, is called with the state once, when the first
  // second has passed without it.
  void deactivate(const std::string& instance, double wait = 0,
                  std::function<void(const std::string& state)> waiting = {});
  void reset(const std::string& instance);
  // Asks the component to end; with wait > 0, also waits that long for
  // its name to go.
  void exit(const std::string& instance, double wait = 0);
  double rate(const std::string& instance);
  // The cycles per second it ran over the last minute while active, else 0.
  double measuredRate(const std::string& instance);
  void setRate(const std::string& instance, double hz);

  // Unbinds every name whose object is dead; the paths removed.
  std::vector<std::string> clean();

  // On a module-loading manager, named like a component ("manager",
  // "vm/manager"); empty means the only one there is.
  void load(const std::string& manager, const std::string& path, const std::string& initfunc = "");
  // Creates a component on a manager; its instance name.
  std::string create(const std::string& manager, const std::string& type);
  std::vector<std::string> factoryTypes(const std::string& manager);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace rtc_client

#endif
