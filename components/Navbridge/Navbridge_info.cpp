// What the program Navbridge is, for its help.
#include "Navbridge.h"

RTC::config::ProgramInfo NavbridgeProgramInfo() {
  RTC::config::ProgramInfo info;
  info.summary =
      "Navbridge: joins the data flow to the operator panel: at start it runs ./seghold and ./Navpanel from its\n"
      "working directory and attaches their shared block; each cycle it sends the panel's run order and,\n"
      "in calculate mode, its target, and copies every new fix and course result into the block. Runs as\n"
      "one instance, Navbridge0.\n"
      "With navbridge.start_keeper no it runs no keeper and takes the block of the one that runs; with\n"
      "navbridge.start_panel no it runs no panel.\n"
      "Its cycles are data-driven by default: one as soon as a fix or a course result arrives, which is then\n"
      "in the block at once, and one a period after the last when none comes, so the order goes on at the rate.";
  info.ports = {{"GPSDATA", "in", "gpsdata", "fixes, to show"},
                {"CALDATA", "in", "caldata", "course results, to show"},
                {"ORDER", "out", "TimedLong", "the run order, every cycle"},
                {"TARGETDATA", "out", "targetdata", "the target, in calculate mode"}};
  info.keys = navbridgeKeyTable();
  // A fix shown as it arrives, not up to a period later; -f and -o may
  // still ask for a periodic context.
  static const char* const own_defaults[] = {"exec_cxt.type", "data_driven", nullptr};
  info.defaults = RTC::Properties(own_defaults);
  return info;
}
