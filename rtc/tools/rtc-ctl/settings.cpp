#include "settings.h"

#include <rtc/Config.h>
#include <rtc/Transport.h>

#include <cstdlib>

namespace rtc_ctl {

bool readSettings(int argc, char** argv, Settings& out, std::string& error) {
  namespace config = RTC::config;
  config::CommandLine line;
  if (!config::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc), line, error, true)) return false;
  out.help = line.help;
  out.orb_args = line.orb_args;
  out.command = line.rest;
  if (out.help) return true;
  config::Configuration configuration;
  if (!config::load(line, std::getenv("RTC_NAMESERVERS"), configuration, error)) return false;
  for (const auto& s : configuration.layer.nameservers) out.nameservers.push_back(RTC::config::addressText(s));
  return RTC::transport::prepare(configuration.layer.ssl, out.orb_args, error);
}

std::string optionHelp() {
  // The layer's text starts with its own usage line; keep what follows.
  const std::string text = RTC::config::usage("rtc-ctl");
  const auto newline = text.find('\n');
  return newline == std::string::npos ? text : text.substr(newline + 1);
}

}  // namespace rtc_ctl
