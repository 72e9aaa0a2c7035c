// The commands of rtc-ctl, each a thin use of the client library.
#ifndef RTC_CTL_COMMANDS_H
#define RTC_CTL_COMMANDS_H

#include <rtc/client/client.h>

#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

namespace rtc_ctl {

// A command line that cannot be read: exit code 2, with the usage hint.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A command that a stop signal ended before its end (play): exit code 130,
// having said how far it came.
class Interrupted : public std::exception {};

// The commands and their arguments, for -h.
std::string commandHelp();

// True when the command (its word first) runs until Ctrl-C or SIGTERM,
// which it then takes itself (see stop_signals.h).
bool runsUntilStopped(const std::vector<std::string>& command);

// True when `word` names a command.
bool isCommand(const std::string& word);

// Runs one command (its word first). Results go to `out`, warnings to
// `err`. Throws UsageError for bad arguments and rtc_client::Error when the
// request fails; a command on several names goes on past a failure and
// rethrows the first at the end.
void runCommand(rtc_client::Client& client, const std::vector<std::string>& command, std::ostream& out,
                std::ostream& err);

}  // namespace rtc_ctl

#endif
