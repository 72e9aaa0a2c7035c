/*
 * Turns the command line into one Options value and refuses what does not fit together by throwing
 * UsageError. parseOptions builds a table of options for the command given, whose handlers write
 * straight into the Options while cmdline::parse runs, and then checks the combinations, since
 * options may come in any order. For up it also lets checkLayerOptions put the configuration
 * together and read it, which fills in fields such as fixed_layout that later checks need.
 * vehicleStart and layoutNote work from the Options: the first gives the simulated start, the
 * second the words about south and west.
 */
#include "options.h"

#include "gps_keys.h"
#include "route_file.h"

#include <rtc/Config.h>
#include <rtc/detail/sockets.h>
#include <rtc/client/client.h>

#include "cmdline.h"
#include "geo_position.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace navsys {

// The ranges and defaults here are plain text, apart from the code that applies them. The 0.5 to
// 100 of --speed, for example, stands again in parseOptions, so a change to one needs the other.
const char usage_text[] =
    "usage: navsys up [options]      bring the system up, show its status, restart\n"
    "                                what dies, and take it down again on Ctrl-C\n"
    "                                or SIGTERM\n"
    "       navsys down [--run-dir DIR] [--host NAME | --all]  take down the system\n"
    "                                running in DIR; --host: that host's part of a\n"
    "                                system over several hosts, --all: every host's\n"
    "       navsys status [--run-dir DIR] [--json]  what runs in DIR (state, pid,\n"
    "                                restarts, uptime of each program), and the live\n"
    "                                status, and on a host of several every host's\n"
    "                                programs; --json: the same as one JSON object\n"
    "       navsys logs [--run-dir DIR] [PROGRAM] [-f]  the programs' consoles in\n"
    "                                UTF-8, each line after the time it came and its\n"
    "                                program's name when no PROGRAM is named; -f\n"
    "                                follows them until Ctrl-C\n"
    "       navsys map --png FILE [--run-dir DIR] [--tiles FILE.mbtiles] [--coords FORM]\n"
    "                                a picture of the live map of the system\n"
    "                                running in DIR\n"
    "       navsys route FILE [--run-dir DIR] [--arrival-radius M]  give the system\n"
    "                                running in DIR a new route: its first waypoint\n"
    "                                the target now, in calculate mode\n"
    "       navsys export --gpx FILE [--run-dir DIR] [--from-line N]  the track log\n"
    "                                with its times (from line N, default 1) and the\n"
    "                                route, as GPX 1.1\n"
    "       navsys target [--run-dir DIR] NORTH,EAST  enter the target of the system\n"
    "                                running in DIR, as INPUT on the panel does\n"
    "       navsys start | stop [--run-dir DIR]  press START or STOP, as on the panel\n"
    "       navsys mode [--run-dir DIR] measure|calculate  the panel's mode toggle\n"
    "       navsys panel [--run-dir DIR]  open the operator panel on the system\n"
    "                                running in DIR, as its own window\n"
    "       navsys --help | --version\n"
    "\n"
    "options of up:\n"
    "  --replay FILE         replay FILE (RMC sentences) instead of the bundled route\n"
    "  --receiver [DEVICE]   read the receiver with GPS instead, on DEVICE (default:\n"
    "                        gps.device of -f or -o, else the system file's, else\n"
    "                        /dev/ttyUSB0)\n"
    "                        or from the network: gpsd://HOST[:PORT][/DEVICE],\n"
    "                        tcp://HOST:PORT or udp://[ADDR]:PORT (loopback unless\n"
    "                        ADDR is named)\n"
    "  --baud N              the receiver's speed: 4800, 9600, 19200, 38400, 57600\n"
    "                        (default), 115200 or 230400\n"
    "  --nmea-fields         read RMC sentences of any layout by their commas, south\n"
    "                        and west negative; GPS reads on past other sentences\n"
    "                        to the next RMC (-o gps.read:next-rmc -o rmc.layout:fields)\n"
    "  --every-fix           keep every fix: GPS publishes each valid sentence as it\n"
    "                        comes, and Trackscribe logs each fix that moved\n"
    "                        (-o gps.read:every-rmc -o track_log.every_fix:yes)\n"
    "  --modules             load Waycalc and Trackscribe into one rtc-manager\n"
    "  --compact             the compact panel\n"
    "  --start               press START for the operator (for runs without a screen)\n"
    "  --target NORTH,EAST   enter this target and choose calculate mode (likewise);\n"
    "                        also DMS, degrees and minutes, UTM or MGRS (README)\n"
    "  --route FILE          follow the route in FILE (GPX rte/rtept or wpt, KML\n"
    "                        LineString or Placemark Points, or text: one\n"
    "                        position a line, then an optional name): each\n"
    "                        waypoint the target in turn, the next once a fix\n"
    "                        comes within the arrival radius\n"
    "  --arrival-radius M    metres from a waypoint that are arrival (default 10)\n"
    "  --simulate            GPS reads a simulated receiver (nmea-sim) that drives a\n"
    "                        vehicle as a driver following the course decisions\n"
    "                        would; needs --target or --route; presses START; reads\n"
    "                        the field layout of --nmea-fields when the drive may go\n"
    "                        south or west (within 1 km of the equator, 0 or 180\n"
    "                        degrees east)\n"
    "  --from NORTH,EAST     where the simulated vehicle starts, in any form of\n"
    "                        --target (default: 400 m south of the target, the\n"
    "                        route's first waypoint)\n"
    "  --heading DEG         its first heading, 0 to 360 clockwise from north\n"
    "                        (default 90)\n"
    "  --speed M/S           its speed, 0.5 to 100 metres a second (default 5)\n"
    "  --nameserver ADDRESS  the name server, HOST:PORT or unix:/PATH (default:\n"
    "                        RTC_NAMESERVERS, else the socket DIR/sockets/names of\n"
    "                        the run directory); one is started there when none\n"
    "                        answers (on a socket, or on loopback)\n"
    "  --system FILE         another system file\n"
    "  --host NAME           only the components of the system file's host NAME,\n"
    "                        against the name server of its \"names\" host (which\n"
    "                        starts it); keeps the links from the other hosts\n"
    "  --wait SECONDS        longest wait for each program to come up (default 30)\n"
    "  -f FILE, -o KEY:VALUE passed to every component program and rtc-manager\n"
    "  --picture FILE        where the track picture goes when the system is taken\n"
    "                        down (default DIR/track.png)\n"
    "  --no-picture          no track picture\n"
    "  --coords FORM         how the status line and the map show positions: dd\n"
    "                        (default, 35.680700 N 139.764800 E), dms, ddm, utm\n"
    "                        or mgrs (map takes it too)\n"
    "  --map                 the live map Navmap too, supervised as the panel is\n"
    "  --tiles FILE.mbtiles  map tiles beneath the map (up --map and map; read only,\n"
    "                        nothing is fetched)\n"
    "alarms of up (each raised once when its condition has held for the grace\n"
    "time, never before the first fix, and cleared once; on the status line, in\n"
    "status --json and in navsys's output):\n"
    "  --alarm-grace S       seconds a condition holds, or is gone, before its alarm\n"
    "                        is raised or cleared (default 3)\n"
    "  --alarm-no-fix S      fix lost: status V, GGA quality 0, or no new fix for S\n"
    "                        seconds while the run order is on (default 10)\n"
    "  --alarm-hdop X        low quality: an HDOP above X (default 5)\n"
    "  --alarm-satellites N  low quality: fewer than N satellites used (default 4)\n"
    "  --alarm-log S         track log not written: its writer's error, or fixes\n"
    "                        that move for S seconds without a line (default 30)\n"
    "                        (receiver silent and gone: as GPS tells them)\n"
    "options of every command:\n"
    "  --run-dir DIR         the run directory (default ~/.local/state/guidance/run)\n";

namespace {

// Converts the whole text or throws; option is there only for the message.
double number(const std::string& text, const std::string& option) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // Three ways to fail: nothing was read (an empty text), something was left over ("5m" stops at
  // the m), or the result is infinite or not a number, which strtod accepts as "inf" and "nan" and
  // also yields for 1e999.
  if (end == text.c_str() || *end != '\0' || !std::isfinite(value))
    throw UsageError(option + " wants a number, not \"" + text + "\"");
  return value;
}

// "NORTH,EAST" in decimal degrees as ever, or any form geo reads (DMS,
// UTM, MGRS, ...), within range.
std::pair<double, double> position(const std::string& text, const std::string& option) {
  // Filled by geo with its reason for refusing the text; the message is the option's name followed
  // by that reason.
  std::string why;
  const auto p = geo::parsePosition(text, &why);
  if (!p) throw UsageError(option + " " + why);
  return {p->lat, p->lon};
}

// Both ends belong to the range. The comparisons would let a NaN through, as each is false for it,
// so this relies on number having refused one already.
double within(const std::string& text, const std::string& option, double low, double high, const char* unit) {
  const double value = number(text, option);
  if (value < low || value > high) {
    // snprintf cuts the text short if it would not fit, so a long unit cannot overrun the buffer.
    // The value is quoted as typed, outside the buffer.
    char range[96];
    std::snprintf(range, sizeof range, " is out of range: from %g to %g %s", low, high, unit);
    throw UsageError(option + " " + text + range);
  }
  return value;
}

// Zero counts as north and as east; mayGoSouthOrWest is the one that also looks at the
// surroundings of the lines.
bool southOrWest(std::pair<double, double> position) { return position.first < 0 || position.second < 0; }

constexpr double pi = 3.14159265358979323846;
// Arc length is radius times angle in radians, which makes about 111195 metres for a degree along
// a meridian.
constexpr double metres_per_degree = 6371008.8 * pi / 180;
// Divided by metres_per_degree this is about 0.0036 degrees of latitude.
constexpr double default_start_distance = 400;  // metres south of the target
// A drive strays this far from its start and its target (the first turn
// round, the circles about the target), and further only when lost.
constexpr double drive_margin = 1000;  // metres

// South or west, or within the margin of the equator, of 0 or of 180 degrees east.
bool mayGoSouthOrWest(std::pair<double, double> position) {
  // Past this line both coordinates are zero or more, so the products below can be compared with
  // the margin as plain distances, without taking absolute values.
  if (southOrWest(position)) return true;
  const double north = position.first, east = position.second;
  // A degree of longitude shrinks with the cosine of the latitude: about 111 km at the equator,
  // about 55.6 km at 60 north. The margin of 1000 metres is thus 0.009 degrees of longitude at the
  // equator and 0.018 there. Close to the pole the length goes to nearly nothing, so every
  // longitude counts as near the line.
  const double along_parallel = metres_per_degree * std::cos(north * pi / 180);
  return north * metres_per_degree < drive_margin || east * along_parallel < drive_margin ||
         (180 - east) * along_parallel < drive_margin;
}

}  // namespace

// Needs o.target whenever o.from is not set. parseOptions calls it only for a simulation, after it
// has made sure of a target.
std::pair<double, double> vehicleStart(const Options& o) {
  if (o.from) return *o.from;
  // Same longitude, 400 metres less latitude: a target at 35.6807 north gives a start at about
  // 35.6771. The max keeps a target next to the south pole from giving a latitude below -90.
  return {std::max(-90.0, o.target->first - default_start_distance / metres_per_degree), o.target->second};
}

// Gives the text to show and a flag that is true for the warning and false for the plain notice.
// It reads fixed_layout, so it tells the truth only after checkLayerOptions has run.
LayoutNote layoutNote(const Options& o) {
  // Set by parseOptions only when it chose the field layout itself; a user who gave --nmea-fields
  // gets no notice.
  if (o.fields_for_south_or_west)
    return {
        "the simulated drive may go south or west: GPS reads the field layout, as with --nmea-fields, since the "
        "fixed layout reads every position as north and east",
        false};
  // The target is just the first waypoint of a route, so the later ones have to be looked at on
  // their own.
  const bool route_south_or_west = std::any_of(o.route.begin(), o.route.end(), [](const route::Waypoint& w) {
    return southOrWest({w.north, w.east});
  });
  // South or west alone is no reason to warn: with the field layout the signs are read, and the
  // empty note below is returned.
  if (((o.target && southOrWest(*o.target)) || route_south_or_west) && o.fixed_layout)
    return {
        "warning: the target lies south or west, and the fixed layout reads every position as north and east: "
        "--nmea-fields reads the S and W a receiver sends",
        true};
  return {};
}

// Puts together the settings from -f, -o and --nameserver and reads them here, so that a bad one
// is a usage error instead of a program that fails later. It also changes o: relative paths become
// absolute, and the device, ssl, endpoint and layout found are stored. o.run_dir must be set
// before the call, as the default name server is derived from it.
void checkLayerOptions(Options& o) {
  namespace config = RTC::config;
  std::string error;
  RTC::Properties file;
  // The programs run in the run directory, not here.
  auto fromHere = [](const std::string& path) {
    char cwd[PATH_MAX];
    // An empty path stays empty, as it means not given, and an absolute one needs nothing. If the
    // current directory cannot be had, the path is passed on as typed. From /home/op, my.conf
    // becomes /home/op/my.conf.
    if (path.empty() || path[0] == '/' || getcwd(cwd, sizeof cwd) == nullptr) return path;
    return std::string(cwd) + "/" + path;
  };
  if (!o.rtc_config.empty()) {
    // Stored back before the file is opened, so the same absolute path is read here, named in
    // errors and kept in the options.
    o.rtc_config = fromHere(o.rtc_config);
    std::ifstream in(o.rtc_config);
    if (!in) throw UsageError("cannot read the configuration file " + o.rtc_config + ": " + std::strerror(errno));
    std::stringstream text;
    text << in.rdbuf();
    if (!config::parseConfigText(text.str(), file, error))
      throw UsageError("configuration file " + o.rtc_config + ": " + error);
  }
  // The -o pairs in the order given, which matters when a key comes twice.
  std::vector<std::pair<std::string, std::string>> values;
  // By reference, because a relative certificate path is rewritten in the list itself.
  for (std::string& option : o.rtc_options) {
    std::string key, value;
    if (!config::parseKeyValue(option, key, value)) throw UsageError("-o wants KEY:VALUE, not \"" + option + "\"");
    // The programs run in the run directory: their certificate files as seen from here.
    if (key.compare(0, 10, "corba.ssl.") == 0 && !value.empty() && value[0] != '/') {
      value = fromHere(value);
      // value alone would change only the copy checked here; the text in o.rtc_options has to name
      // the same file.
      option = key + ":" + value;
    }
    values.emplace_back(key, value);
  }
  // Filled only to see whether the address parses; the list is not used afterwards.
  std::vector<config::NameServer> servers;
  if (!o.nameserver.empty() && !config::parseNameServers(o.nameserver, servers, error))
    throw UsageError("--nameserver " + o.nameserver + ": " + error);
  // The name server navsys tells the programs (an -o of it is checked too).
  values.emplace(values.begin(), "corba.nameservers",
                 o.nameserver.empty() ? defaultNameServer(fromHere(o.run_dir)) : o.nameserver);
  // GPS's keys too: a bad gps.baud would end GPS with exit code 2 once
  // everything else had started.
  config::Configuration checked;
  // The -f file and the -o values go in together, so a setting is judged after one has overridden
  // the other, not each source by itself.
  const RTC::Properties assembled = config::assemble(RTC::Properties(), file, nullptr, values);
  if (!config::read(assembled, gpsKeyTable(), checked, error)) throw UsageError(error);
  // hasKey tells a key that was set from one that was not; without it configured_device keeps the
  // value it had.
  if (assembled.hasKey("gps.device")) o.configured_device = assembled.getProperty("gps.device");
  o.ssl = checked.layer.ssl;
  // The local endpoint counts as nothing special: o.endpoint is changed only when the settings
  // name a different one.
  if (checked.layer.endpoint != config::kLocalEndpoint) o.endpoint = checked.layer.endpoint;
  // Taken from the assembled settings, not from o.nmea_fields, because an -o of rmc.layout can
  // overrule that flag. layoutNote and the last check of parseOptions depend on it.
  o.fixed_layout = readGpsKeys(assembled).layout == RmcLayout::fixed;
}

std::string defaultRunDir() { return RTC::sockets::defaultRunDir(); }

// RTC_NAMESERVERS comes before the address derived from the run directory. --nameserver outranks
// both, but that is the caller's business: it does not call this when one was given.
std::string defaultNameServer(const std::string& run_dir) {
  if (const char* env = std::getenv("RTC_NAMESERVERS")) {
    // Of several servers the first is taken. A variable that is set but holds no server is treated
    // as if it were not set.
    const auto servers = rtc_client::splitServers(env);
    if (!servers.empty()) return servers.front();
  }
  return RTC::sockets::nameServerAddress(run_dir);
}

// argv[1] must be the command and its options start at argv[2]. Work goes in a fixed order: find
// the command, build its table, parse, check combinations, derive settings, and for up read the
// configuration. A result with asked other than run has skipped the later steps and must not be
// acted on as a command.
Options parseOptions(int argc, char** argv) {
  Options o;
  if (argc < 2) throw UsageError("say up, down, status, logs, map, route, export, target, start, stop, mode or panel");
  const std::string command = argv[1];
  // Handled before the command names, since no command stands here; --help after a command goes
  // through the table instead.
  if (command == "-h" || command == "--help" || command == "--version") {
    o.asked = command == "--version" ? cmdline::Outcome::version : cmdline::Outcome::help;
    return o;
  }
  if (command == "up")
    o.command = Command::Up;
  else if (command == "down")
    o.command = Command::Down;
  else if (command == "status")
    o.command = Command::Status;
  else if (command == "logs")
    o.command = Command::Logs;
  else if (command == "map")
    o.command = Command::Map;
  else if (command == "route")
    o.command = Command::Route;
  else if (command == "export")
    o.command = Command::Export;
  else if (command == "target")
    o.command = Command::Target;
  else if (command == "start")
    o.command = Command::Start;
  else if (command == "stop")
    o.command = Command::Stop;
  else if (command == "mode")
    o.command = Command::Mode;
  else if (command == "panel")
    o.command = Command::Panel;
  else
    throw UsageError("unknown command \"" + command +
                     "\" (up, down, status, logs, map, route, export, target, start, stop, mode, panel)");

  using cmdline::Value;
  const bool up = o.command == Command::Up;
  // Stays empty unless a handler made by startOption ran, which is how the check after parsing
  // knows that one was given without --simulate.
  std::string start_given;  // the last of --from, --heading and --speed
  // The handlers put in this table hold references to locals of this function, among them o,
  // start_given and radius_given. They may run only while parseOptions does.
  cmdline::Table table;
  using cmdline::flag;
  using cmdline::text;
  // These two entries are there for every command; the rest depend on which one was named.
  table.options = {{{"-h", "--help"}, Value::none, nullptr, cmdline::Outcome::help},
                   {{"--run-dir"}, Value::required, text(o.run_dir)}};
  if (o.command == Command::Status) table.options.push_back({{"--json"}, Value::none, flag(o.json)});
  // -f has two meanings: follow for logs, a configuration file for up. onlyUp leaves logs out for
  // that reason.
  if (o.command == Command::Logs) table.options.push_back({{"-f"}, Value::none, flag(o.follow)});
  if (o.command == Command::Map) {
    table.options.push_back({{"--png"}, Value::required, text(o.png)});
    table.options.push_back({{"--tiles"}, Value::required, text(o.tiles)});
  }
  if (o.command == Command::Export) {
    table.options.push_back({{"--gpx"}, Value::required, text(o.gpx)});
    // strtol reports overflow only through errno, so errno is cleared first. Refused are an empty
    // text, leftovers as in "12x", a number too large for a long, and anything below 1.
    table.options.push_back({{"--from-line"}, Value::required, [&](const std::string&, const std::string& v) {
                               char* end = nullptr;
                               errno = 0;
                               o.from_line = std::strtol(v.c_str(), &end, 10);
                               if (end == v.c_str() || *end != '\0' || errno != 0 || o.from_line < 1)
                                 throw UsageError("--from-line wants a line number from 1, not \"" + v + "\"");
                             }});
  }
  if (o.command == Command::Down) {
    // up has its own entry for --host further down, writing the same field; the check on the name
    // after parsing serves both.
    table.options.push_back({{"--host"}, Value::required, text(o.host)});
    table.options.push_back({{"--all"}, Value::none, flag(o.all_hosts)});
  }
  // logs names one program; any other word is refused as an option would be.
  table.unknown = [&](const std::string& word) { return "unknown option " + word + " for navsys " + command; };
  // Takes the words that are not options. Each command fills its own field once; a word that finds
  // the field already filled, or a command that takes no words, falls through to the refusal at
  // the end.
  table.word = [&](const std::string& word) {
    if (o.command == Command::Route && o.route_file.empty() && !word.empty()) {
      o.route_file = word;
      return;
    }
    // Only the first word is the target. A second one is reported as unknown, so a position has to
    // arrive as a single argument.
    if (o.command == Command::Target && !o.target) {
      o.target = position(word, "target");
      return;
    }
    if (o.command == Command::Mode && !o.mode) {
      if (word != "measure" && word != "calculate")
        throw UsageError("mode takes measure or calculate, not \"" + word + "\"");
      // 1 is calculate and 0 is measure, the numbers operate hands to the block.
      o.mode = word == "calculate" ? 1 : 0;
      return;
    }
    // Comes before the general refusal so that a second program name gets a message naming both.
    if (o.command == Command::Logs && !o.program.empty())
      throw UsageError("logs shows one program at most, not " + o.program + " and " + word);
    if (o.command != Command::Logs || word.empty()) throw UsageError(table.unknown(word));
    o.program = word;
  };
  // The options of up; the other commands name them as up's.
  auto onlyUp = [&](std::vector<std::string> names, Value value, cmdline::Option::Take take) {
    // Under another command the option is still put in the table, but with a handler that throws.
    // It is entered as taking no value, so navsys status --baud is told that --baud belongs to up,
    // not that its value is missing.
    if (up)
      table.options.push_back({std::move(names), value, std::move(take)});
    else if (o.command != Command::Logs || names.front() != "-f")  // logs's own -f
      table.options.push_back({std::move(names), Value::none, [](const std::string& name, const std::string&) {
                                 throw UsageError(name + " belongs to navsys up");
                               }});
  };
  // Wraps the reader of --from, --heading or --speed so that its use is noted too. read is
  // captured by value because the lambda passed in is a temporary; the name is noted only after
  // the value was accepted.
  auto startOption = [&](auto read) {
    return [&, read](const std::string& name, const std::string& v) {
      read(v);
      start_given = name;
    };
  };
  onlyUp({"--picture"}, Value::required, text(o.picture));
  onlyUp({"--no-picture"}, Value::none, flag(o.no_picture));
  onlyUp({"--map"}, Value::none, flag(o.map));
  // Not through onlyUp, because map already has a --tiles entry of its own and would get a second,
  // refusing one.
  if (up) table.options.push_back({{"--tiles"}, Value::required, text(o.tiles)});
  // One handler for both map and up, so the two accept the same forms.
  const auto coords = [&](const std::string&, const std::string& v) {
    const auto form = geo::coordForm(v);
    if (!form) throw UsageError("--coords wants dd, dms, ddm, utm or mgrs, not \"" + v + "\"");
    o.coords = *form;
  };
  // The map writes the vehicle's position too.
  if (o.command == Command::Map)
    table.options.push_back({{"--coords"}, Value::required, coords});
  else
    onlyUp({"--coords"}, Value::required, coords);
  onlyUp({"--replay"}, Value::required, text(o.replay));
  // The value is optional: without one, receiver is set and receiver_device is left alone, so a
  // device from the configuration can still be told from one named here.
  onlyUp({"--receiver"}, Value::optional, [&](const std::string&, const std::string& v) {
    o.receiver = true;
    std::string why;
    // Only a network address is checked for its form. A device path is taken as it stands.
    if (isNetworkSource(v) && !parseReceiverSource(v, why)) throw UsageError("--receiver " + v + ": " + why);
    if (!v.empty()) o.receiver_device = v;
  });
  onlyUp({"--baud"}, Value::required, [&](const std::string&, const std::string& v) {
    o.baud = v;
    // speed is needed for the call but not kept: the number is checked here and travels on as text
    // in o.baud.
    speed_t speed;
    std::string why;
    if (!readGpsBaud(o.baud, speed, why)) throw UsageError("--baud " + o.baud + ": " + why);
  });
  onlyUp({"--nmea-fields"}, Value::none, flag(o.nmea_fields));
  onlyUp({"--every-fix"}, Value::none, flag(o.every_fix));
  onlyUp({"--modules"}, Value::none, flag(o.modules));
  onlyUp({"--compact"}, Value::none, flag(o.compact));
  onlyUp({"--start"}, Value::none, flag(o.start));
  onlyUp({"--target"}, Value::required,
         [&](const std::string&, const std::string& v) { o.target = position(v, "--target"); });
  // Only the path is stored here; the file is read after parsing, once --target is known to be
  // absent.
  onlyUp({"--route"}, Value::required, text(o.route_file));
  // arrival_radius has a default, so its value cannot show whether the option was given.
  bool radius_given = false;
  const cmdline::Option::Take radius = [&](const std::string&, const std::string& v) {
    o.arrival_radius = number(v, "--arrival-radius");
    radius_given = true;
    // Zero is refused too, unlike with the ranges of within, whose ends are allowed.
    if (o.arrival_radius <= 0) throw UsageError("--arrival-radius wants a radius above 0 metres, not \"" + v + "\"");
  };
  if (o.command == Command::Route)
    table.options.push_back({{"--arrival-radius"}, Value::required, radius});
  else
    onlyUp({"--arrival-radius"}, Value::required, radius);
  onlyUp({"--simulate"}, Value::none, flag(o.simulate));
  onlyUp({"--from"}, Value::required, startOption([&](const std::string& v) { o.from = position(v, "--from"); }));
  // 0 and 360 are both accepted.
  onlyUp({"--heading"}, Value::required,
         startOption([&](const std::string& v) { o.heading = within(v, "--heading", 0, 360, "degrees"); }));
  onlyUp({"--speed"}, Value::required,
         startOption([&](const std::string& v) { o.speed = within(v, "--speed", 0.5, 100, "metres a second"); }));
  onlyUp({"--nameserver"}, Value::required, [&](const std::string&, const std::string& v) {
    o.nameserver = v;
    // An empty address is refused because an empty o.nameserver stands for the default, and a
    // comma because exactly one server is wanted here.
    if (v.empty() || v.find(',') != std::string::npos)
      throw UsageError("--nameserver wants one HOST:PORT or unix:/PATH, not \"" + v + "\"");
  });
  onlyUp({"--system"}, Value::required, text(o.system_file));
  if (up) table.options.push_back({{"--host"}, Value::required, text(o.host)});
  onlyUp({"--wait"}, Value::required, [&](const std::string&, const std::string& v) {
    o.wait = number(v, "--wait");
    if (o.wait <= 0) throw UsageError("--wait wants a positive number of seconds");
  });
  // Makes a handler for one alarm limit. value refers to the field inside o and must be captured
  // by reference; the limits are parameters that are gone when span returns, so they are copied.
  auto span = [&](double& value, double low, double high, const char* unit) {
    return [&value, low, high, unit](const std::string& name, const std::string& v) {
      value = within(v, name, low, high, unit);
    };
  };
  // A grace of 0 is allowed, while the other times start at 1 second.
  onlyUp({"--alarm-grace"}, Value::required, span(o.alarms.grace, 0, 3600, "seconds"));
  onlyUp({"--alarm-no-fix"}, Value::required, span(o.alarms.no_fix, 1, 86400, "seconds"));
  onlyUp({"--alarm-hdop"}, Value::required, span(o.alarms.max_hdop, 0.5, 99.99, "of HDOP"));
  onlyUp({"--alarm-satellites"}, Value::required, [&](const std::string& name, const std::string& v) {
    const double count = within(v, name, 0, 12, "satellites");
    // "4" and "4.0" pass, "4.5" does not. With a whole number from 0 to 12 the cast to int loses
    // nothing.
    if (count != std::floor(count)) throw UsageError(name + " wants a whole number, not \"" + v + "\"");
    o.alarms.min_satellites = static_cast<int>(count);
  });
  onlyUp({"--alarm-log"}, Value::required, span(o.alarms.log_stall, 1, 86400, "seconds"));
  onlyUp({"-f"}, Value::required, text(o.rtc_config));
  onlyUp({"-o"}, Value::required, [&](const std::string&, const std::string& v) {
    // The test for a missing colon comes first, since front must not be called on an empty string.
    // This is a first look; checkLayerOptions parses the pair properly.
    if (v.find(':') == std::string::npos || v.front() == ':') throw UsageError("-o wants KEY:VALUE, not \"" + v + "\"");
    o.rtc_options.push_back(v);
  });
  // Starts at index 2, behind the program and the command. The handlers above run inside this
  // call, so the fields of o hold the user's values only from here on.
  const cmdline::Result read = cmdline::parse(table, argc, argv, 2);
  if (read.outcome == cmdline::Outcome::usage_error) throw UsageError(read.error);
  // Returns before the checks for missing arguments, so navsys route --help works without a FILE.
  if (read.outcome != cmdline::Outcome::run) {
    o.asked = read.outcome;
    return o;
  }
  if (o.command == Command::Route && o.route_file.empty()) throw UsageError("navsys route wants a route FILE");
  // For navsys route the line above has already insisted on a file, so in practice this concerns
  // up.
  if (radius_given && o.route_file.empty()) throw UsageError("--arrival-radius belongs to --route");
  if (!o.route_file.empty()) {
    // Has to come before the route sets o.target below; after that the two could not be told
    // apart.
    if (o.target) throw UsageError("--route and --target exclude each other: the route's first waypoint is the target");
    try {
      // A file that cannot be used becomes a UsageError, the one exception type main catches
      // around this function.
      o.route = route::readRouteFile(o.route_file);
    } catch (const route::RouteError& error) {
      throw UsageError(error.what());
    }
    // Needs a route with at least one waypoint, as front is called unchecked. Only up takes it as
    // the target; for navsys route the field stays unset.
    if (up) o.target = std::make_pair(o.route.front().north, o.route.front().east);
  }
  if (o.command == Command::Export && o.gpx.empty()) throw UsageError("navsys export needs --gpx FILE");
  if (o.command == Command::Target && !o.target) throw UsageError("navsys target needs NORTH,EAST");
  if (o.command == Command::Mode && !o.mode) throw UsageError("navsys mode needs measure or calculate");
  if (o.receiver && !o.replay.empty()) throw UsageError("--receiver and --replay exclude each other");
  if (o.all_hosts && !o.host.empty()) throw UsageError("--host and --all exclude each other");
  if (o.host.find('/') != std::string::npos || (!o.host.empty() && o.host[0] == '-'))
    throw UsageError("--host wants the name of a host of the system file, not \"" + o.host + "\"");
  // Stands before --simulate sets receiver, so --simulate with --baud is refused as well.
  if (!o.baud.empty() && !o.receiver) throw UsageError("--baud belongs to --receiver");
  // Only for up: navsys map takes --tiles without having a --map flag.
  if (up && !o.tiles.empty() && !o.map) throw UsageError("--tiles belongs to --map");
  if (o.command == Command::Map && o.png.empty()) throw UsageError("navsys map needs --png FILE");
  if (o.simulate) {
    // At this point receiver can only come from the user's own --receiver, because it is set for
    // the simulation further down.
    if (o.receiver || !o.replay.empty())
      throw UsageError("--simulate drives a simulated receiver: it goes with neither --receiver nor --replay");
    // A route has filled the target by now, so this one test covers both ways of giving it.
    // vehicleStart and the dereference of o.target below rely on it.
    if (!o.target)
      throw UsageError("--simulate needs --target NORTH,EAST or --route FILE: the vehicle follows the way there");
    o.receiver = true;  // GPS reads the simulated one
    o.start = true;
  } else if (!start_given.empty()) {
    // Names the last of the three options given, even if there were several.
    throw UsageError(start_given + " belongs to --simulate");
  }
  // The fixed layout has no place for S and W: a drive there, or near
  // enough to get there, reads a receiver's whole stream by its commas.
  const bool south_or_west = o.simulate && (mayGoSouthOrWest(vehicleStart(o)) || mayGoSouthOrWest(*o.target) ||
                                            std::any_of(o.route.begin(), o.route.end(), [](const route::Waypoint& w) {
                                              // A route can begin well to the north and east and
                                              // still lead across a line at a later waypoint.
                                              return mayGoSouthOrWest({w.north, w.east});
                                            }));
  // Remembers that the choice was made here, so layoutNote can tell the user; with --nmea-fields
  // given there is nothing to explain.
  if (south_or_west && !o.nmea_fields) o.nmea_fields = o.fields_for_south_or_west = true;
  // First, so that an -o of the same key still has the last word.
  std::vector<std::string> ours;
  // An assignment is enough, as the list is still empty; the next line appends.
  if (o.nmea_fields) ours = {"gps.read:next-rmc", "rmc.layout:fields"};
  // With both flags gps.read is in the list twice, next-rmc and then every-rmc, so every-rmc wins
  // while rmc.layout:fields stays in force.
  if (o.every_fix) ours.insert(ours.end(), {"gps.read:every-rmc", "track_log.every_fix:yes"});
  o.rtc_options.insert(o.rtc_options.begin(), ours.begin(), ours.end());
  // Must precede checkLayerOptions, which derives the default name server from the run directory.
  if (o.run_dir.empty()) o.run_dir = defaultRunDir();
  // Without a run directory (no home) navsys up refuses before it reads them.
  if (up && !o.run_dir.empty()) checkLayerOptions(o);
  // Reached when the user's own settings put the fixed layout back, for example with -o
  // rmc.layout:fixed, which comes after the entries added above. fixed_layout is filled by
  // checkLayerOptions, so this test cannot move ahead of it.
  if (south_or_west && o.fixed_layout)
    throw UsageError(
        "--simulate south or west, or within 1 km of the equator, of 0 or of 180 degrees east, needs "
        "the field layout, but rmc.layout is fixed, which reads every position as north and east");
  return o;
}

}  // namespace navsys
