// The layer's command line and configuration, as pure functions: the
// manager, rtc-manager and rtc-ctl read them the same way.
#ifndef RTC_CONFIG_H
#define RTC_CONFIG_H

#include <rtc/Properties.h>

#include <string>
#include <utility>
#include <vector>

namespace RTC {
namespace config {

struct CommandLine {
  std::string config_file;                                   // -f FILE
  std::vector<std::pair<std::string, std::string>> options;  // -o key:value, in order
  std::vector<std::string> orb_args;                         // -ORBxxx value, as given
  std::vector<std::string> rest;                             // arguments after "--" or not options
  bool help = false;                                         // -h, --help
};

// Reads the layer's options from args (without the program name). With
// allow_rest, non-option words are kept in `rest` (for a tool's own
// commands); otherwise they are errors. False with a message on error.
bool parseCommandLine(const std::vector<std::string>& args, CommandLine& out, std::string& error,
                      bool allow_rest = false);

// "key:value" (first colon) into its parts; false when there is no colon or
// the key is empty.
bool parseKeyValue(const std::string& text, std::string& key, std::string& value);

// Text of a configuration file: "key: value" or "key = value" per line, '#'
// starts a comment, blank lines ignored. Later lines win. False with the
// line number in the message on a malformed line.
bool parseConfigText(const std::string& text, Properties& into, std::string& error);

struct NameServer {
  std::string host;
  int port = 2809;
};
// "host:port" list separated by commas; a missing port is 2809.
bool parseNameServers(const std::string& text, std::vector<NameServer>& out, std::string& error);
// A positive, finite number of cycles per second.
bool parseRate(const std::string& text, double& hz, std::string& error);
// yes/no, true/false, on/off, 1/0.
bool parseBool(const std::string& text, bool& value);
// Comma-separated words, trimmed; empty words dropped.
std::vector<std::string> splitList(const std::string& text);

// Every key the layer knows, with its default.
Properties defaults();
// Checks the values of the known keys; false with a message naming the
// key and the bad value.
bool validate(const Properties& config, std::string& error);

// defaults, then a program's own defaults, then the file's entries, then
// RTC_NAMESERVERS (may be null), then the -o options.
Properties assemble(const Properties& program_defaults, const Properties& file, const char* env_nameservers,
                    const std::vector<std::pair<std::string, std::string>>& options);

// Reads the file named by -f, else ./rtc.conf when present, and assembles
// and validates the configuration. False with a message on any error.
bool load(const CommandLine& command_line, const char* env_nameservers, Properties& config, std::string& error,
          const Properties& program_defaults = Properties());

// The text -h prints.
std::string usage(const std::string& program);

}  // namespace config
}  // namespace RTC

#endif
