#include "settings.h"

#include <rtc/Config.h>
#include <rtc/detail/transport.h>
#include <rtc/detail/sockets.h>

#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace rtc_ctl {

namespace {

// Takes "--run-dir DIR" out of the options before the command word; the
// rest is the layer's. Empty when it is not given.
bool takeRunDir(std::vector<std::string>& args, std::string& run_dir, std::string& error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-f" || arg == "-o" || (arg.compare(0, 4, "-ORB") == 0 && arg.size() > 4)) {
      ++i;  // its value
    } else if (arg == "--run-dir") {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        error = "option --run-dir needs a directory";
        return false;
      }
      run_dir = args[i + 1];
      args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
      --i;
    } else if (arg.empty() || arg[0] != '-') {
      break;  // the command
    }
  }
  if (!run_dir.empty() && run_dir[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) != nullptr) run_dir = std::string(cwd) + "/" + run_dir;
  }
  return true;
}

}  // namespace

bool readSettings(int argc, char** argv, Settings& out, std::string& error) {
  namespace config = RTC::config;
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string run_dir;
  if (!takeRunDir(args, run_dir, error)) return false;
  // A name server in a directory another user could change may be theirs.
  if (!run_dir.empty() && ::access(run_dir.c_str(), F_OK) == 0)
    if (const std::string why = RTC::sockets::untrusted(run_dir); !why.empty())
      out.refused = "refusing the run directory " + run_dir + ": " + why;
  config::CommandLine line;
  if (!config::parseCommandLine(args, line, error, true)) return false;
  // A component's key given to rtc-ctl does nothing: a mistyped layer key
  // would otherwise go unnoticed.
  const RTC::Properties known = config::defaults();
  for (const auto& [key, value] : line.options)
    if (!known.hasKey(key))
      out.warnings.push_back("-o " + key + ":" + value + ": " + key +
                             " is no key of the layer, and rtc-ctl reads no other (rtc-ctl -h lists them)");
  // The system of a run directory: its name server's socket, before any other.
  if (!run_dir.empty()) line.options.emplace_back("corba.nameservers", RTC::sockets::nameServerAddress(run_dir));
  out.help = line.help;
  out.version = line.version;
  out.orb_args = line.orb_args;
  out.command = line.rest;
  if (out.help || out.version) return true;
  config::Configuration configuration;
  if (!config::load(line, std::getenv("RTC_NAMESERVERS"), configuration, error)) return false;
  for (const auto& s : configuration.layer.nameservers) out.nameservers.push_back(RTC::config::addressText(s));
  return RTC::transport::prepare(configuration.layer.ssl, out.orb_args, error);
}

std::string optionHelp() {
  // The layer's text after its own usage line, with rtc-ctl's option first.
  std::string text = RTC::config::usage("rtc-ctl");
  text.erase(0, text.find('\n') + 1);
  const std::string heading = "options:\n";
  const auto options = text.find(heading);
  text.insert(options == std::string::npos ? 0 : options + heading.size(),
              "  --run-dir DIR   the system of that run directory (its name server's socket);\n"
              "                  without it and any name server given, the default system's\n");
  return text;
}

}  // namespace rtc_ctl
