// Plain descriptions of what the naming service and the components report,
// and the one error type of the client library.
#ifndef RTC_CLIENT_TYPES_H
#define RTC_CLIENT_TYPES_H

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace rtc_client {

using NameValues = std::vector<std::pair<std::string, std::string>>;

// A component's life-cycle state as its object reports it; NoAnswer and
// Dead are what the client concludes when it does not.
enum class State { Created, Inactive, Active, Error, NoAnswer, Dead };
// "CREATED", "INACTIVE", "ACTIVE", "ERROR", "no answer", "dead"
const char* stateName(State state);

enum class PortKind { In, Out };

struct Connection {
  std::string id;
  std::string out_name;        // "Instance:port" of the sending side
  std::string in_name;         // "Instance:port" of the receiving side
  std::string interface_type;  // "shared_memory" or "corba_cdr", as the ports agreed
};

struct PortInfo {
  std::string name;   // as registered: "in"
  std::string owner;  // instance name: "Waycalc0"
  PortKind kind = PortKind::In;
  std::string data_type;      // "gpsdata"
  std::string repository_id;  // "IDL:gpsdata:1.0"
  std::vector<std::string> transfer_kinds;
  unsigned index = 0;  // registration order, from 0
  std::vector<Connection> connections;
  NameValues counters;  // "received", "refused", "written", "dropped"
};

struct ComponentInfo {
  std::string instance;   // "Waycalc0"
  std::string type;       // "Waycalc"
  std::string path;       // "vm.host_cxt/Waycalc0.rtc"
  NameValues properties;  // the profile table in order, then the status (setStatus)
  std::vector<PortInfo> ports;
  State state = State::Created;
  double rate = 0;  // Hz of its execution context
  long pid = 0;
};

// One name found in a naming service.
struct Entry {
  enum class Kind { Component, Manager };
  Kind kind = Kind::Component;
  std::string name;    // "Waycalc0", "manager"
  std::string host;    // "vm"
  std::string path;    // "vm.host_cxt/Waycalc0.rtc"
  std::string server;  // the name server it was found in: "localhost:2809"
  // Components: their state, or NoAnswer / Dead. Managers: Inactive when
  // alive, else NoAnswer / Dead.
  State state = State::Dead;
};

// Every failure of the library. what() says what failed, where, and what
// to do, ready to be printed as it is.
class Error : public std::runtime_error {
 public:
  enum class Kind {
    Unreachable,  // a name server or a component does not answer
    NotFound,     // no such component, port, manager or connection
    Ambiguous,    // an address fits more than one thing
    Refused,      // the component or manager said no
    TimedOut,     // a wait ended before the state was reached
    BadAddress,   // an address that cannot be read
  };
  Error(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

}  // namespace rtc_client

#endif
