// navsys route FILE: a new route for the system running in a run
// directory, handed to its navsys up through the directory, which only its
// user may write.
#include "route_follow.h"
#include "run.h"
#include "run_files.h"

#include <rtc/detail/sockets.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace navsys {

namespace {

// Longest wait for navsys up to take the route: it looks once a second.
constexpr double take_wait = 10;

}  // namespace

int giveRoute(const Options& options) {
  Run run;
  try {
    run.dir = takeRunDir(options.run_dir, false);
    if (const std::string why = RTC::sockets::notOurs(run.dir); !why.empty())
      throw Failure("cannot use the system in " + run.dir + ": " + why);
    const pid_t up = lockHeldBy(run);
    if (up == 0) throw Failure("no navsys up runs in " + run.dir + " to follow the route of " + options.route_file);
    const std::string request = routeRequestPath(run.dir), refused = routeRefusedPath(run.dir);
    if (unlink(refused.c_str()) != 0 && errno != ENOENT)
      throw Failure("cannot remove " + refused + ": " + std::strerror(errno));
    writeRunFile(request, routeRequestText(options.route, options.arrival_radius));
    const std::string who = "navsys up (pid " + std::to_string(up) + ")";
    if (!waitFor(take_wait, [&] { return access(request.c_str(), F_OK) != 0; })) {
      unlink(request.c_str());
      throw Failure(who + " did not take the route within " + secondsText(take_wait));
    }
    if (const std::optional<FileText> why = readRunFile(refused)) {
      unlink(refused.c_str());
      std::string text = why->text;
      while (!text.empty() && text.back() == '\n') text.pop_back();
      throw Failure(who + " refused the route: " + text);
    }
    const route::Waypoint& first = options.route.front();
    say(who + " follows the route of " + options.route_file + ": " + std::to_string(options.route.size()) +
        " waypoints, the first" + (first.name.empty() ? std::string() : " (" + first.name + ")") + " the target now");
  } catch (const std::exception& error) {
    warn("error: " + std::string(error.what()));
    return 1;
  }
  return 0;
}

}  // namespace navsys
