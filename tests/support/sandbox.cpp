/*
 * Runs a test's programs in one directory against one private name server, whose address both
 * start() and run() pass in RTC_NAMESERVERS.
 */
#include "support/sandbox.h"

namespace support {

// names_ is built from dir_, so dir_ has to be declared before it.
Sandbox::Sandbox() : names_(dir_.path()) {}

Env Sandbox::env(const Env& extra) const {
  Env all{{"RTC_NAMESERVERS", names_.address()}};
  // Put last, so a caller's own RTC_NAMESERVERS replaces the one above when Process merges the
  // environment.
  all.insert(all.end(), extra.begin(), extra.end());
  return all;
}

Process Sandbox::start(const std::string& program, const std::vector<std::string>& args, const Env& extra) {
  return Process(dir(), program, args, env(extra));
}

RunResult Sandbox::run(const std::string& program, const std::vector<std::string>& args, const Env& extra,
                       Duration timeout) {
  return support::run(dir(), program, args, env(extra), timeout);
}

}  // namespace support
