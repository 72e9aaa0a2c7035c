// navsys's command line.
#ifndef NAVSYS_OPTIONS_H
#define NAVSYS_OPTIONS_H

#include <rtc/Config.h>

#include "alarms.h"
#include "cmdline.h"
#include "waypoint.h"
#include "geo_position.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace navsys {

enum class Command { Up, Down, Status, Logs, Map, Route, Export, Target, Start, Stop, Mode, Panel };

struct Options {
  Command command = Command::Up;
  bool receiver = false;
  std::string receiver_device;    // --receiver DEVICE; empty: the configured one
  std::string baud;               // --baud N; empty: as configured (57600)
  std::string configured_device;  // gps.device from -f or -o, when set
  bool nmea_fields = false;       // --nmea-fields: its keys lead rtc_options
  bool every_fix = false;         // --every-fix: its keys lead rtc_options, after those
  std::string replay;             // --replay FILE; empty: the bundled route
  bool modules = false;
  bool compact = false;
  std::string run_dir;     // empty: the default
  std::string nameserver;  // "host:port" or "unix:/path"; empty: the default (defaultNameServer)
  std::string system_file;
  // up --host NAME: this host's part of a system over several hosts;
  // down --host NAME: take that host down; down --all: every host.
  std::string host;
  bool all_hosts = false;
  std::string endpoint;  // corba.endpoint of -f/-o, when set: where navsys's broker listens too
  std::string picture;   // --picture FILE on down; empty: DIR/track.png
  bool no_picture = false;
  bool start = false;                               // press START for the operator
  std::optional<std::pair<double, double>> target;  // INPUT and calculate mode
  // up --route FILE, and navsys route FILE: the route read, its first
  // waypoint then the target; arrival within arrival_radius metres.
  std::string route_file;
  route::Route route;
  double arrival_radius = 10;
  geo::CoordForm coords = geo::CoordForm::dd;  // how the status line shows positions
  // --simulate: GPS reads nmea-sim, which drives a vehicle that follows
  // the course decisions; START pressed and the target entered.
  bool simulate = false;
  std::optional<std::pair<double, double>> from;  // the vehicle's start; default 400 m south of the target
  double heading = 90;                            // degrees clockwise from north
  double speed = 5;                               // m/s
  std::string rtc_config;                         // -f FILE for every program
  std::vector<std::string> rtc_options;           // -o key:value for every program
  double wait = 30;                               // seconds for each program to come up
  RTC::config::SslFiles ssl;                      // of -f/-o: navsys's own broker takes them too
  // The fix sources read the fixed layout (rmc.layout of -f and -o), which
  // reads every position as north and east; set by checkLayerOptions.
  bool fixed_layout = true;
  // --simulate south or west, or within 1 km of the equator, of 0 or of 180
  // degrees east: the field layout of --nmea-fields chosen for it.
  bool fields_for_south_or_west = false;
  AlarmSettings alarms;                            // --alarm-*
  bool json = false;                               // status --json
  std::string program;                             // logs PROGRAM; empty: every log
  bool follow = false;                             // logs -f
  bool map = false;                                // up --map: Navmap beside the panel
  std::string tiles;                               // --tiles FILE.mbtiles of up --map and map
  std::string png;                                 // map --png FILE
  std::string gpx;                                 // export --gpx FILE
  long from_line = 1;                              // export --from-line N
  std::optional<int> mode;                         // mode measure (0) or calculate (1)
  cmdline::Outcome asked = cmdline::Outcome::run;  // or help, or version: nothing else was read
};

// Throws UsageError for anything wrong; asks for help or the version
// (Options::asked) for -h, --help and --version.
using UsageError = cmdline::UsageError;
Options parseOptions(int argc, char** argv);

extern const char usage_text[];

// Where the simulated vehicle starts: --from, else 400 m south of the target.
std::pair<double, double> vehicleStart(const Options& options);

// What navsys up says first of the layout its fix sources read: that the
// field layout was chosen for a simulated drive that may go south or west
// (fields_for_south_or_west), or a warning
// for a target south or west in the fixed layout; empty text when neither.
struct LayoutNote {
  std::string text;
  bool warning = false;
};
LayoutNote layoutNote(const Options& options);

// Checks -f and -o (and the name server's address) as the programs would
// read them, so that a bad value stops navsys before anything starts;
// makes the configuration file's path absolute. Throws UsageError.
void checkLayerOptions(Options& options);

// The default run directory: $XDG_STATE_HOME/guidance/run, or
// ~/.local/state/guidance/run.
std::string defaultRunDir();

// The first of RTC_NAMESERVERS, else the socket of the run directory
// (unix:RUN_DIR/sockets/names): each system on its own.
std::string defaultNameServer(const std::string& run_dir);

}  // namespace navsys

#endif
