#include "settings.h"

#include <rtc/Config.h>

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
  RTC::Properties properties;
  if (!config::load(line, std::getenv("RTC_NAMESERVERS"), properties, error)) return false;
  std::vector<config::NameServer> servers;
  if (!config::parseNameServers(properties.getProperty("corba.nameservers"), servers, error)) return false;
  for (const auto& s : servers) out.nameservers.push_back(s.host + ":" + std::to_string(s.port));
  return true;
}

std::string optionHelp() {
  // The layer's text starts with its own usage line; keep what follows.
  const std::string text = RTC::config::usage("rtc-ctl");
  const auto newline = text.find('\n');
  return newline == std::string::npos ? text : text.substr(newline + 1);
}

}  // namespace rtc_ctl
