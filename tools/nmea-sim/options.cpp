#include "options.h"

#include "nmea/usage.h"

#include <getopt.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char usage[] =
    "Usage: nmea-sim [OPTION...]\n"
    "\n"
    "A simulated GPS receiver. Opens a pseudo-terminal, prints the path of its\n"
    "terminal side on standard output, and sends NMEA RMC sentences on it, laid\n"
    "out in the fixed columns that GPS reads:\n"
    "\n"
    "  $GPRMC,hhmmss.ss,A,ddmm.mmmmm,N,dddmm.mmmmm,E,s.ss,ddd.dd,ddmmyy,,,A*hh CR LF\n"
    "\n"
    "The line is set up as GPS sets it (57600 baud, canonical input, CR read as\n"
    "NL) and stays usable while a reader opens, flushes, reads and closes it\n"
    "every cycle. While nobody reads, lines wait on the terminal up to about\n"
    "2 KB (some thirty sentences); further lines are dropped whole (counted,\n"
    "never waited for) until the reader takes or flushes them. Without --file\n"
    "it drives a route of its own.\n"
    "\n"
    "Output:\n"
    "  --rate HZ            lines sent per second (default 1)\n"
    "  --link PATH          also make PATH a symbolic link to the terminal; an old\n"
    "                       link there is replaced, and the link is removed at the end\n"
    "  --out FILE           write the lines to FILE (\"-\": standard output) at once,\n"
    "                       without a terminal and without pacing\n"
    "  --count N            end after N RMC sentences (default: no end, or the end\n"
    "                       of --file); on the terminal, what is still queued is\n"
    "                       given up to a second to be read\n"
    "\n"
    "Sentences from a file:\n"
    "  --file FILE          send the lines of FILE (empty lines left out), each with\n"
    "                       CR LF, as they are\n"
    "  --relayout           bring each line into the fixed layout first, as\n"
    "                       rmc-relayout does; lines it cannot read are left out\n"
    "  --loop               start FILE again at its end\n"
    "\n"
    "Generated route (without --file):\n"
    "  --start LAT,LON      first position in degrees, south and west negative\n"
    "                       (default 35.6812,139.7671)\n"
    "  --heading DEG        first course, clockwise from north (default 0)\n"
    "  --speed M/S          cruising speed in metres per second (default 10)\n"
    "  --turn T:DEG         T seconds after the start, turn by DEG degrees (negative:\n"
    "                       to the left), at 15 degrees per second; may be repeated\n"
    "  --stop T:SECONDS     T seconds after the start, brake and stand for SECONDS,\n"
    "                       then drive on (speed changes at 2 m/s per second); may\n"
    "                       be repeated\n"
    "  --utc DATE           time of the first sentence, as YYYY-MM-DDTHH:MM:SS in\n"
    "                       UTC (default: now)\n"
    "  --step SECONDS       receiver time between two sentences (default 1 / rate)\n"
    "\n"
    "Faults:\n"
    "  --dropout-every N    status V in every Nth sentence\n"
    "  --dropout P          status V in each sentence with probability P (0 to 1)\n"
    "  --dropout-at T:SECONDS\n"
    "                       status V for SECONDS from T seconds after the start; may\n"
    "                       be repeated\n"
    "  --seed N             seed of the random choices of --dropout (default 1)\n"
    "  --broken-every N     after every Nth sentence, a line holding only its first\n"
    "                       half\n"
    "  --other-every N      after every Nth sentence, a GGA sentence of the same fix\n"
    "\n"
    "A sentence with status V in a generated route repeats the last valid fix, as\n"
    "receivers do when they lose it; one from a file keeps its fields. The extra\n"
    "lines of --broken-every and --other-every take a line slot of their own and\n"
    "do not count for --count.\n"
    "\n"
    "  -h, --help           show this help\n"
    "\n"
    "SIGINT, SIGTERM and SIGHUP end it cleanly. At the end it reports on standard\n"
    "error what it sent and dropped. Exit status: 0 at a normal end, 1 when the\n"
    "terminal, the link, --file or --out fails, 2 for a wrong command line.\n";

[[noreturn]] void bad_usage(const std::string& what) { nmea::usage_error("nmea-sim", what); }

double number(const std::string& text, const char* option, double low, double high) {
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(v))
    bad_usage(std::string(option) + ": '" + text + "' is not a number");
  if (v < low || v > high) {
    char range[64];
    std::snprintf(range, sizeof range, " (%g to %g)", low, high);
    bad_usage(std::string(option) + ": " + text + " is out of range" + range);
  }
  return v;
}

long long whole(const std::string& text, const char* option, long long low = 1, long long high = LLONG_MAX) {
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno == ERANGE || v < low || v > high)
    bad_usage(std::string(option) + ": '" + text + "' is not a whole number " +
              (high == LLONG_MAX ? "of at least " + std::to_string(low)
                                 : "from " + std::to_string(low) + " to " + std::to_string(high)));
  return v;
}

// "A<sep>B" split at the first separator.
std::pair<std::string, std::string> pair(const std::string& text, char sep, const char* option, const char* form) {
  size_t at = text.find(sep);
  if (at == std::string::npos) bad_usage(std::string(option) + ": '" + text + "' is not " + form);
  return {text.substr(0, at), text.substr(at + 1)};
}

timed event(const std::string& text, const char* option, double low, double high) {
  auto [at, value] = pair(text, ':', option, "T:VALUE");
  return {number(at, option, 0, 1e9), number(value, option, low, high)};
}

std::time_t utc_time(const std::string& text) {
  std::tm tm{};
  const char* end = ::strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &tm);
  if (!end || *end != '\0') bad_usage("--utc: '" + text + "' is not YYYY-MM-DDTHH:MM:SS");
  return ::timegm(&tm);
}

enum : int {
  o_rate = 256,
  o_link,
  o_out,
  o_count,
  o_file,
  o_relayout,
  o_loop,
  o_start,
  o_heading,
  o_speed,
  o_turn,
  o_stop,
  o_utc,
  o_step,
  o_dropout_every,
  o_dropout,
  o_dropout_at,
  o_seed,
  o_broken_every,
  o_other_every,
};

const option long_options[] = {
    {"rate", required_argument, nullptr, o_rate},
    {"link", required_argument, nullptr, o_link},
    {"out", required_argument, nullptr, o_out},
    {"count", required_argument, nullptr, o_count},
    {"file", required_argument, nullptr, o_file},
    {"relayout", no_argument, nullptr, o_relayout},
    {"loop", no_argument, nullptr, o_loop},
    {"start", required_argument, nullptr, o_start},
    {"heading", required_argument, nullptr, o_heading},
    {"speed", required_argument, nullptr, o_speed},
    {"turn", required_argument, nullptr, o_turn},
    {"stop", required_argument, nullptr, o_stop},
    {"utc", required_argument, nullptr, o_utc},
    {"step", required_argument, nullptr, o_step},
    {"dropout-every", required_argument, nullptr, o_dropout_every},
    {"dropout", required_argument, nullptr, o_dropout},
    {"dropout-at", required_argument, nullptr, o_dropout_at},
    {"seed", required_argument, nullptr, o_seed},
    {"broken-every", required_argument, nullptr, o_broken_every},
    {"other-every", required_argument, nullptr, o_other_every},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

}  // namespace

sim_options parse_options(int argc, char** argv) {
  sim_options o;
  bool route_option = false;
  opterr = 0;
  int c;
  while ((c = getopt_long(argc, argv, ":h", long_options, nullptr)) != -1) {
    const char* name = argv[optind - 1];
    std::string arg = optarg ? optarg : "";
    switch (c) {
      case o_rate:
        o.rate = number(arg, "--rate", 0.001, 100000);
        break;
      case o_link:
        o.link = arg;
        break;
      case o_out:
        o.out = arg;
        break;
      case o_count:
        o.count = whole(arg, "--count");
        break;
      case o_file:
        o.file = arg;
        break;
      case o_relayout:
        o.relayout = true;
        break;
      case o_loop:
        o.loop = true;
        break;
      case o_start: {
        auto [lat, lon] = pair(arg, ',', "--start", "LAT,LON");
        o.latitude = number(lat, "--start", -90, 90);
        o.longitude = number(lon, "--start", -180, 180);
        route_option = true;
        break;
      }
      case o_heading:
        o.heading = number(arg, "--heading", -360, 360);
        route_option = true;
        break;
      case o_speed:
        o.speed = number(arg, "--speed", 0, 500);
        route_option = true;
        break;
      case o_turn:
        o.turns.push_back(event(arg, "--turn", -3600, 3600));
        route_option = true;
        break;
      case o_stop:
        o.stops.push_back(event(arg, "--stop", 0, 1e9));
        route_option = true;
        break;
      case o_utc:
        o.utc = utc_time(arg);
        route_option = true;
        break;
      case o_step:
        o.step = number(arg, "--step", 0.001, 3600);
        break;
      case o_dropout_every:
        o.dropout_every = whole(arg, "--dropout-every");
        break;
      case o_dropout:
        o.dropout_chance = number(arg, "--dropout", 0, 1);
        break;
      case o_dropout_at:
        o.dropouts.push_back(event(arg, "--dropout-at", 0, 1e9));
        break;
      case o_seed:
        o.seed = static_cast<std::uint32_t>(whole(arg, "--seed", 0, UINT32_MAX));
        break;
      case o_broken_every:
        o.broken_every = whole(arg, "--broken-every");
        break;
      case o_other_every:
        o.other_every = whole(arg, "--other-every");
        break;
      case 'h':
        std::fputs(usage, stdout);
        std::exit(0);
      case ':':
        bad_usage(std::string("option ") + name + " needs a value");
      default:
        bad_usage(std::string("unknown option ") + name);
    }
  }
  if (optind < argc) bad_usage(std::string("unexpected argument '") + argv[optind] + "'");
  if (o.file.empty() && (o.relayout || o.loop))
    bad_usage(std::string(o.relayout ? "--relayout" : "--loop") + " needs --file");
  if (!o.file.empty() && route_option) bad_usage("--file sends recorded sentences: route options do not apply to it");
  if (o.out && !o.link.empty()) bad_usage("--link needs the terminal: it does not go with --out");
  if (o.out && o.file.empty() && o.count == 0)
    bad_usage("--out needs --count for a generated route, or it would never end");
  if (o.out && o.loop && o.count == 0) bad_usage("--out needs --count with --loop, or it would never end");
  return o;
}
