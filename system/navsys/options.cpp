#include "options.h"

#include "gps_keys.h"

#include <rtc/Config.h>
#include <rtc/detail/sockets.h>
#include <rtc/client/client.h>

#include "cmdline.h"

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
    "                                UTF-8, each line after its program's name when\n"
    "                                no PROGRAM is named; -f follows them until Ctrl-C\n"
    "       navsys panel [--run-dir DIR]  open the operator panel on the system\n"
    "                                running in DIR, as its own window\n"
    "       navsys --help | --version\n"
    "\n"
    "options of up:\n"
    "  --replay FILE         replay FILE (RMC sentences) instead of the bundled route\n"
    "  --receiver [DEVICE]   read the receiver with GPS instead, on DEVICE (default:\n"
    "                        gps.device of -f or -o, else the system file's, else\n"
    "                        /dev/ttyUSB0)\n"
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
    "  --target NORTH,EAST   enter this target and choose calculate mode (likewise)\n"
    "  --simulate            GPS reads a simulated receiver (nmea-sim) that drives a\n"
    "                        vehicle as a driver following the course decisions\n"
    "                        would; needs --target; presses START; reads the field\n"
    "                        layout of --nmea-fields when the drive may go south or\n"
    "                        west (within 1 km of the equator, 0 or 180 degrees east)\n"
    "  --from NORTH,EAST     where the simulated vehicle starts (default: 400 m south\n"
    "                        of the target)\n"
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
    "options of up, down, status, logs and panel:\n"
    "  --run-dir DIR         the run directory (default ~/.local/state/guidance/run)\n";

namespace {

double number(const std::string& text, const std::string& option) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || *end != '\0' || !std::isfinite(value))
    throw UsageError(option + " wants a number, not \"" + text + "\"");
  return value;
}

// "NORTH,EAST" in decimal degrees, each within its range.
std::pair<double, double> position(const std::string& text, const std::string& option) {
  const auto comma = text.find(',');
  if (comma == std::string::npos)
    throw UsageError(option + " wants NORTH,EAST in decimal degrees, not \"" + text + "\"");
  const double north = number(text.substr(0, comma), option), east = number(text.substr(comma + 1), option);
  if (north < -90 || north > 90 || east < -180 || east > 180)
    throw UsageError(option + " " + text + " is out of range: north from -90 to 90, east from -180 to 180");
  return {north, east};
}

double within(const std::string& text, const std::string& option, double low, double high, const char* unit) {
  const double value = number(text, option);
  if (value < low || value > high) {
    char range[96];
    std::snprintf(range, sizeof range, " is out of range: from %g to %g %s", low, high, unit);
    throw UsageError(option + " " + text + range);
  }
  return value;
}

bool southOrWest(std::pair<double, double> position) { return position.first < 0 || position.second < 0; }

constexpr double pi = 3.14159265358979323846;
constexpr double metres_per_degree = 6371008.8 * pi / 180;
constexpr double default_start_distance = 400;  // metres south of the target
// A drive strays this far from its start and its target (the first turn
// round, the circles about the target), and further only when lost.
constexpr double drive_margin = 1000;  // metres

// South or west, or within the margin of the equator, of 0 or of 180 degrees east.
bool mayGoSouthOrWest(std::pair<double, double> position) {
  if (southOrWest(position)) return true;
  const double north = position.first, east = position.second;
  const double along_parallel = metres_per_degree * std::cos(north * pi / 180);
  return north * metres_per_degree < drive_margin || east * along_parallel < drive_margin ||
         (180 - east) * along_parallel < drive_margin;
}

}  // namespace

std::pair<double, double> vehicleStart(const Options& o) {
  if (o.from) return *o.from;
  return {std::max(-90.0, o.target->first - default_start_distance / metres_per_degree), o.target->second};
}

LayoutNote layoutNote(const Options& o) {
  if (o.fields_for_south_or_west)
    return {
        "the simulated drive may go south or west: GPS reads the field layout, as with --nmea-fields, since the "
        "fixed layout reads every position as north and east",
        false};
  if (o.target && southOrWest(*o.target) && o.fixed_layout)
    return {
        "warning: the target lies south or west, and the fixed layout reads every position as north and east: "
        "--nmea-fields reads the S and W a receiver sends",
        true};
  return {};
}

void checkLayerOptions(Options& o) {
  namespace config = RTC::config;
  std::string error;
  RTC::Properties file;
  // The programs run in the run directory, not here.
  auto fromHere = [](const std::string& path) {
    char cwd[PATH_MAX];
    if (path.empty() || path[0] == '/' || getcwd(cwd, sizeof cwd) == nullptr) return path;
    return std::string(cwd) + "/" + path;
  };
  if (!o.rtc_config.empty()) {
    o.rtc_config = fromHere(o.rtc_config);
    std::ifstream in(o.rtc_config);
    if (!in) throw UsageError("cannot read the configuration file " + o.rtc_config + ": " + std::strerror(errno));
    std::stringstream text;
    text << in.rdbuf();
    if (!config::parseConfigText(text.str(), file, error))
      throw UsageError("configuration file " + o.rtc_config + ": " + error);
  }
  std::vector<std::pair<std::string, std::string>> values;
  for (std::string& option : o.rtc_options) {
    std::string key, value;
    if (!config::parseKeyValue(option, key, value)) throw UsageError("-o wants KEY:VALUE, not \"" + option + "\"");
    // The programs run in the run directory: their certificate files as seen from here.
    if (key.compare(0, 10, "corba.ssl.") == 0 && !value.empty() && value[0] != '/') {
      value = fromHere(value);
      option = key + ":" + value;
    }
    values.emplace_back(key, value);
  }
  std::vector<config::NameServer> servers;
  if (!o.nameserver.empty() && !config::parseNameServers(o.nameserver, servers, error))
    throw UsageError("--nameserver " + o.nameserver + ": " + error);
  // The name server navsys tells the programs (an -o of it is checked too).
  values.emplace(values.begin(), "corba.nameservers",
                 o.nameserver.empty() ? defaultNameServer(fromHere(o.run_dir)) : o.nameserver);
  // GPS's keys too: a bad gps.baud would end GPS with exit code 2 once
  // everything else had started.
  config::Configuration checked;
  const RTC::Properties assembled = config::assemble(RTC::Properties(), file, nullptr, values);
  if (!config::read(assembled, gpsKeyTable(), checked, error)) throw UsageError(error);
  if (assembled.hasKey("gps.device")) o.configured_device = assembled.getProperty("gps.device");
  o.ssl = checked.layer.ssl;
  if (checked.layer.endpoint != config::kLocalEndpoint) o.endpoint = checked.layer.endpoint;
  o.fixed_layout = readGpsKeys(assembled).layout == RmcLayout::fixed;
}

std::string defaultRunDir() { return RTC::sockets::defaultRunDir(); }

std::string defaultNameServer(const std::string& run_dir) {
  if (const char* env = std::getenv("RTC_NAMESERVERS")) {
    const auto servers = rtc_client::splitServers(env);
    if (!servers.empty()) return servers.front();
  }
  return RTC::sockets::nameServerAddress(run_dir);
}

Options parseOptions(int argc, char** argv) {
  Options o;
  if (argc < 2) throw UsageError("say up, down, status, logs or panel");
  const std::string command = argv[1];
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
  else if (command == "panel")
    o.command = Command::Panel;
  else
    throw UsageError("unknown command \"" + command + "\" (up, down, status, logs, panel)");

  using cmdline::Value;
  const bool up = o.command == Command::Up;
  std::string start_given;  // the last of --from, --heading and --speed
  cmdline::Table table;
  using cmdline::flag;
  using cmdline::text;
  table.options = {{{"-h", "--help"}, Value::none, nullptr, cmdline::Outcome::help},
                   {{"--run-dir"}, Value::required, text(o.run_dir)}};
  if (o.command == Command::Status) table.options.push_back({{"--json"}, Value::none, flag(o.json)});
  if (o.command == Command::Logs) table.options.push_back({{"-f"}, Value::none, flag(o.follow)});
  if (o.command == Command::Down) {
    table.options.push_back({{"--host"}, Value::required, text(o.host)});
    table.options.push_back({{"--all"}, Value::none, flag(o.all_hosts)});
  }
  // logs names one program; any other word is refused as an option would be.
  table.unknown = [&](const std::string& word) { return "unknown option " + word + " for navsys " + command; };
  table.word = [&](const std::string& word) {
    if (o.command != Command::Logs || !o.program.empty() || word.empty()) throw UsageError(table.unknown(word));
    o.program = word;
  };
  // The options of up; the other commands name them as up's.
  auto onlyUp = [&](std::vector<std::string> names, Value value, cmdline::Option::Take take) {
    if (up)
      table.options.push_back({std::move(names), value, std::move(take)});
    else if (o.command != Command::Logs || names.front() != "-f")  // logs's own -f
      table.options.push_back({std::move(names), Value::none, [](const std::string& name, const std::string&) {
                                 throw UsageError(name + " belongs to navsys up");
                               }});
  };
  auto startOption = [&](auto read) {
    return [&, read](const std::string& name, const std::string& v) {
      read(v);
      start_given = name;
    };
  };
  onlyUp({"--picture"}, Value::required, text(o.picture));
  onlyUp({"--no-picture"}, Value::none, flag(o.no_picture));
  onlyUp({"--replay"}, Value::required, text(o.replay));
  onlyUp({"--receiver"}, Value::optional, [&](const std::string&, const std::string& v) {
    o.receiver = true;
    if (!v.empty()) o.receiver_device = v;
  });
  onlyUp({"--baud"}, Value::required, [&](const std::string&, const std::string& v) {
    o.baud = v;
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
  onlyUp({"--simulate"}, Value::none, flag(o.simulate));
  onlyUp({"--from"}, Value::required, startOption([&](const std::string& v) { o.from = position(v, "--from"); }));
  onlyUp({"--heading"}, Value::required,
         startOption([&](const std::string& v) { o.heading = within(v, "--heading", 0, 360, "degrees"); }));
  onlyUp({"--speed"}, Value::required,
         startOption([&](const std::string& v) { o.speed = within(v, "--speed", 0.5, 100, "metres a second"); }));
  onlyUp({"--nameserver"}, Value::required, [&](const std::string&, const std::string& v) {
    o.nameserver = v;
    if (v.empty() || v.find(',') != std::string::npos)
      throw UsageError("--nameserver wants one HOST:PORT or unix:/PATH, not \"" + v + "\"");
  });
  onlyUp({"--system"}, Value::required, text(o.system_file));
  if (up) table.options.push_back({{"--host"}, Value::required, text(o.host)});
  onlyUp({"--wait"}, Value::required, [&](const std::string&, const std::string& v) {
    o.wait = number(v, "--wait");
    if (o.wait <= 0) throw UsageError("--wait wants a positive number of seconds");
  });
  onlyUp({"-f"}, Value::required, text(o.rtc_config));
  onlyUp({"-o"}, Value::required, [&](const std::string&, const std::string& v) {
    if (v.find(':') == std::string::npos || v.front() == ':') throw UsageError("-o wants KEY:VALUE, not \"" + v + "\"");
    o.rtc_options.push_back(v);
  });
  const cmdline::Result read = cmdline::parse(table, argc, argv, 2);
  if (read.outcome == cmdline::Outcome::usage_error) throw UsageError(read.error);
  if (read.outcome != cmdline::Outcome::run) {
    o.asked = read.outcome;
    return o;
  }
  if (o.receiver && !o.replay.empty()) throw UsageError("--receiver and --replay exclude each other");
  if (o.all_hosts && !o.host.empty()) throw UsageError("--host and --all exclude each other");
  if (o.host.find('/') != std::string::npos || (!o.host.empty() && o.host[0] == '-'))
    throw UsageError("--host wants the name of a host of the system file, not \"" + o.host + "\"");
  if (!o.baud.empty() && !o.receiver) throw UsageError("--baud belongs to --receiver");
  if (o.simulate) {
    if (o.receiver || !o.replay.empty())
      throw UsageError("--simulate drives a simulated receiver: it goes with neither --receiver nor --replay");
    if (!o.target) throw UsageError("--simulate needs --target NORTH,EAST: the vehicle follows the way there");
    o.receiver = true;  // GPS reads the simulated one
    o.start = true;
  } else if (!start_given.empty()) {
    throw UsageError(start_given + " belongs to --simulate");
  }
  // The fixed layout has no place for S and W: a drive there, or near
  // enough to get there, reads a receiver's whole stream by its commas.
  const bool south_or_west = o.simulate && (mayGoSouthOrWest(vehicleStart(o)) || mayGoSouthOrWest(*o.target));
  if (south_or_west && !o.nmea_fields) o.nmea_fields = o.fields_for_south_or_west = true;
  // First, so that an -o of the same key still has the last word.
  std::vector<std::string> ours;
  if (o.nmea_fields) ours = {"gps.read:next-rmc", "rmc.layout:fields"};
  if (o.every_fix) ours.insert(ours.end(), {"gps.read:every-rmc", "track_log.every_fix:yes"});
  o.rtc_options.insert(o.rtc_options.begin(), ours.begin(), ours.end());
  if (o.run_dir.empty()) o.run_dir = defaultRunDir();
  // Without a run directory (no home) navsys up refuses before it reads them.
  if (up && !o.run_dir.empty()) checkLayerOptions(o);
  if (south_or_west && o.fixed_layout)
    throw UsageError(
        "--simulate south or west, or within 1 km of the equator, of 0 or of 180 degrees east, needs "
        "the field layout, but rmc.layout is fixed, which reads every position as north and east");
  return o;
}

}  // namespace navsys
