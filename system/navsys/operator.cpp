// navsys target, start, stop and mode: the operator's part of the block,
// written as the panel writes it, for a system run without its window.
#include "run.h"

#include "nmea/position.h"

#include <rtc/detail/sockets.h>

namespace navsys {

int operate(const Options& options) {
  std::string dir;
  try {
    dir = takeRunDir(options.run_dir, false);
    if (const std::string why = RTC::sockets::notOurs(dir); !why.empty())
      throw Failure("cannot use the system in " + dir + ": " + why);
  } catch (const std::exception& error) {
    warn("error: " + std::string(error.what()));
    return 1;
  }
  Block block(dir);
  if (!block.attach()) {
    warn("error: no shared block in " + dir + ": is the system up there? (navsys status --run-dir " + dir + ")");
    return 1;
  }
  switch (options.command) {
    case Command::Target: {
      // North, then east, as INPUT writes them.
      block.enterTarget(options.target->first, options.target->second);
      say("entered the target " + nmea::positionText(options.target->first, options.target->second) +
          ", as INPUT on the panel does");
      if (block.read().mode != 1) say("the block is in measure mode: navsys mode calculate shows the course to it");
      break;
    }
    case Command::Start:
    case Command::Stop:
      block.setOn(options.command == Command::Start ? 1 : 0);
      say(options.command == Command::Start ? "pressed START, as on the panel" : "pressed STOP, as on the panel");
      break;
    case Command::Mode:
      block.setMode(*options.mode);
      say(*options.mode == 1 ? "calculate mode, as the panel's toggle sets it"
                             : "measure mode, as the panel's toggle sets it");
      break;
    default:
      return 2;
  }
  return 0;
}

}  // namespace navsys
