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

struct SystemFile {
  std::string replay_source, receiver_source;
  std::string receiver_device;
  Bridge bridge;
  std::vector<Component> components;
  std::vector<Link> links;
  std::vector<std::string> activation;

  // The same with "source" taken as `source` everywhere, and the source
  // among the components (first, so that it is started first).
  SystemFile resolved(const std::string& source) const;
};

// Throws std::runtime_error with "FILE:LINE: what is wrong".
SystemFile parseSystemFile(const std::string& text, const std::string& name);
SystemFile readSystemFile(const std::string& path);

}  // namespace navsys

#endif
