// The system file: which components make up the system, how their ports
// are connected, and the order of activation.
//
//   source replay Fixreplay        the fix source for a run on the replay
//   source receiver GPS /dev/ttyUSB0   ... and on the receiver (--receiver),
//                                  with the receiver's device
//   component Navbridge            a component program
//   component Waycalc module       one that --modules loads into an rtc-manager
//   connect source:out Waycalc:in  an out-port to an in-port, TYPE:PORT;
//                                  "source" is the fix source
//   activate Waycalc ... source    in this order; deactivated in reverse
//   bridge Navbridge seghold Navpanel  the component that joins the panel,
//                                  and the keeper of the shared block and
//                                  the panel it starts from the run directory
//   host rover source Waycalc      the host that runs these component types
//                                  (navsys up --host rover), for a system
//                                  over several hosts; none: one host
//   names base                     the host that runs the name server
//
// '#' starts a comment; blank lines are ignored.
#ifndef NAVSYS_SYSTEM_FILE_H
#define NAVSYS_SYSTEM_FILE_H

#include <string>
#include <vector>

namespace navsys {

struct Component {
  std::string type;
  bool module = false;
};

struct Link {
  std::string out_type, out_port;
  std::string in_type, in_port;
};

// The component that starts the block's keeper and the panel itself, by
// these file names in its working directory.
struct Bridge {
  std::string type, keeper, panel;
};

// One host of a system over several, and the component types it runs.
struct Host {
  std::string name;
  std::vector<std::string> types;
};

struct SystemFile {
  std::string replay_source, receiver_source;
  std::string receiver_device;
  Bridge bridge;
  std::vector<Component> components;
  std::vector<Link> links;
  std::vector<std::string> activation;
  std::vector<Host> hosts;  // empty: the whole system on one host
  std::string names_host;   // the host of the name server, when there are hosts
  // Set by forHost: the links into the host's in-ports from other hosts'
  // out-ports. The host of the in-port makes them, so none is made twice.
  std::vector<Link> links_from_others;

  // The host that runs `type`; empty on one host, or for a type of none.
  std::string hostOf(const std::string& type) const;
  const Host* host(const std::string& name) const;
  // What navsys up --host brings up itself: the host's own components,
  // the links with both ends on it, its activation; the file's hosts stay.
  // Throws std::runtime_error for a host the file does not name.
  SystemFile forHost(const std::string& name) const;

  // The same with "source" taken as `source` everywhere, and the source
  // among the components (first, so that it is started first).
  SystemFile resolved(const std::string& source) const;
};

// Throws std::runtime_error with "FILE:LINE: what is wrong".
SystemFile parseSystemFile(const std::string& text, const std::string& name);
SystemFile readSystemFile(const std::string& path);

}  // namespace navsys

#endif
