// navsys: brings the whole guidance system up, shows how it runs, and
// takes it down again. See `navsys --help`.
#include "hosts.h"
#include "run.h"

int main(int argc, char** argv) {
  navsys::Options options;
  try {
    options = navsys::parseOptions(argc, argv);
  } catch (const navsys::UsageError& error) {
    return cmdline::finish({cmdline::Outcome::usage_error, error.what()}, "navsys", navsys::usage_text);
  }
  if (options.asked != cmdline::Outcome::run) return cmdline::finish({options.asked, ""}, "navsys", navsys::usage_text);
  switch (options.command) {
    case navsys::Command::Up:
      return navsys::up(options);
    case navsys::Command::Down:
      return navsys::downHosts(options, navsys::down);
    case navsys::Command::Status:
      return navsys::status(options);
    case navsys::Command::Logs:
      return navsys::logs(options);
    case navsys::Command::Panel:
      return navsys::panel(options);
  }
  return 2;
}
