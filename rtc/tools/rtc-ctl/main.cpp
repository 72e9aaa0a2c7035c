// rtc-ctl: lists, inspects, connects and drives components from outside.
#include "guidance_version.h"

#include "commands.h"
#include "settings.h"
#include "stop_signals.h"

#include <rtc/client/client.h>

#include <omniORB4/CORBA.h>

#include <iostream>

namespace {

// A bad address shares 2 with usage errors, since both lie in what was typed. Kinds not named here
// give 1.
int exitCode(rtc_client::Error::Kind kind) {
  switch (kind) {
    case rtc_client::Error::Kind::Unreachable:
      return 3;
    case rtc_client::Error::Kind::BadAddress:
      return 2;
    default:
      return 1;
  }
}

void usage(std::ostream& out) {
  out << "usage: rtc-ctl [--run-dir DIR] [-f FILE] [-o key:value]... [-ORBoption value]... COMMAND [ARGS]\n"
      << rtc_ctl::commandHelp() << rtc_ctl::optionHelp();
}

}  // namespace

// Settles all that needs no broker first, then runs the command and turns its exceptions into exit
// codes.
int main(int argc, char** argv) {
  rtc_ctl::Settings settings;
  std::string error;
  if (!rtc_ctl::readSettings(argc, argv, settings, error)) {
    std::cerr << "rtc-ctl: " << error << "\n";
    return 2;
  }
  if (settings.help) {
    usage(std::cout);
    return 0;
  }
  if (settings.version) {
    guidance_print_version("rtc-ctl");
    return 0;
  }
  for (const auto& w : settings.warnings) std::cerr << "rtc-ctl: warning: " << w << "\n";
  // Comes after help and version, so both still work with settings that are refused.
  if (!settings.refused.empty()) {
    std::cerr << "rtc-ctl: " << settings.refused << "\n";
    return 1;
  }
  if (settings.command.empty()) {
    std::cerr << "rtc-ctl: no command given\n";
    usage(std::cerr);
    return 2;
  }
  // Checked before the broker starts, so a mistyped command fails at once.
  if (!rtc_ctl::isCommand(settings.command[0])) {
    std::cerr << "rtc-ctl: unknown command '" << settings.command[0] << "' (rtc-ctl -h lists the commands)\n";
    return 2;
  }

  std::vector<std::string> orb_strings{"rtc-ctl"};
  orb_strings.insert(orb_strings.end(), settings.orb_args.begin(), settings.orb_args.end());
  // ORB_init takes writable char pointers, which point into orb_strings; that vector must not
  // change from here on. The closing null is not counted in orb_argc.
  std::vector<char*> orb_argv;
  for (auto& s : orb_strings) orb_argv.push_back(s.data());
  orb_argv.push_back(nullptr);
  int orb_argc = static_cast<int>(orb_strings.size());

  // Before the broker starts a thread, so that none of them takes the signal.
  if (rtc_ctl::runsUntilStopped(settings.command)) rtc_ctl::blockStopSignals();

  int code = 0;
  // Declared outside the try block for the shutdown below, and still nil if ORB_init threw.
  CORBA::ORB_var orb;
  // The handlers go from special to general: std::exception placed first would also catch
  // UsageError and lose its exit code 2.
  try {
    orb = CORBA::ORB_init(orb_argc, orb_argv.data());
    // Lives inside the try block, so it is gone before the broker is destroyed.
    rtc_client::Client client(settings.nameservers);
    rtc_ctl::runCommand(client, settings.command, std::cout, std::cerr);
  } catch (const rtc_ctl::Interrupted&) {
    code = 130;
  } catch (const rtc_ctl::UsageError& e) {
    std::cerr << "rtc-ctl: " << e.what() << "\n";
    code = 2;
  } catch (const rtc_client::Error& e) {
    std::cerr << "rtc-ctl: " << e.what() << "\n";
    code = exitCode(e.kind());
  } catch (const CORBA::Exception& e) {
    std::cerr << "rtc-ctl: the broker failed: CORBA::" << e._name() << "\n";
    code = 1;
  } catch (const std::exception& e) {
    std::cerr << "rtc-ctl: " << e.what() << "\n";
    code = 1;
  }
  // On every way out, failures too: the broker's threads (one of them lets
  // go of a port of the tool's own) end before the program's statics do.
  if (!CORBA::is_nil(orb.in())) {
    try {
      orb->destroy();
    } catch (const CORBA::Exception& e) {
      std::cerr << "rtc-ctl: the broker failed: CORBA::" << e._name() << "\n";
      // An earlier failure keeps its own exit code.
      if (code == 0) code = 1;
    }
  }
  return code;
}
