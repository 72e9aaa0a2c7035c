// rtc-ctl's command line: the layer's own options (-f, -o, -ORB..., -h),
// read by the layer's configuration code, then the tool's command.
#ifndef RTC_CTL_SETTINGS_H
#define RTC_CTL_SETTINGS_H

#include <string>
#include <vector>

namespace rtc_ctl {

struct Settings {
  std::vector<std::string> nameservers;  // "host:port", "unix:/path"
  std::vector<std::string> orb_args;     // -ORBxxx value, for the broker
  std::vector<std::string> command;      // the command word and its arguments
  // Why the --run-dir given is not to be used (another user could change
  // it); empty when it may be.
  std::string refused;
  // -o keys that no part of the layer reads: rtc-ctl warns of them.
  std::vector<std::string> warnings;
  bool help = false;
  bool version = false;
};

// False with a message when an option or a configuration value is bad.
bool readSettings(int argc, char** argv, Settings& out, std::string& error);

// The layer's option help, for -h.
std::string optionHelp();

}  // namespace rtc_ctl

#endif
