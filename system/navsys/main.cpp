// navsys: brings the whole guidance system up, shows how it runs, and
// takes it down again. See `navsys --help`.
#include "gpx_export.h"
#include "hosts.h"
#include "run.h"

#include <cstring>
#include <vector>

// The command line is parsed in full before a command function is called, and that function's
// return value becomes the exit code.
int main(int argc, char** argv) {
  // guidance-panel, a link to navsys, is navsys panel.
  std::vector<char*> args(argv, argv + argc);
  const char* slash = std::strrchr(argv[0], '/');
  // Without a slash strrchr gives null and argv[0] itself is compared. So guidance-panel --run-dir
  // D, by path or by bare name, is parsed as navsys panel --run-dir D.
  if (std::strcmp(slash != nullptr ? slash + 1 : argv[0], "guidance-panel") == 0)
    args.insert(args.begin() + 1, const_cast<char*>("panel"));
  navsys::Options options;
  try {
    // args leaves out the null pointer that ends argv, so readers must go by the count.
    options = navsys::parseOptions(static_cast<int>(args.size()), args.data());
  } catch (const navsys::UsageError& error) {
    return cmdline::finish({cmdline::Outcome::usage_error, error.what()}, "navsys", navsys::usage_text);
  }
  // For --help and --version parseOptions returns before it sets a command, so this test has to
  // precede the switch.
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
    case navsys::Command::Map:
      return navsys::mapPicture(options);
    case navsys::Command::Route:
      return navsys::giveRoute(options);
    case navsys::Command::Export:
      return navsys::exportGpx(options);
    case navsys::Command::Target:
    case navsys::Command::Start:
    case navsys::Command::Stop:
    case navsys::Command::Mode:
      return navsys::operate(options);
    case navsys::Command::Panel:
      return navsys::panel(options);
  }
  return 2;
}
