/*
 * Turns the command line into a filled SimOptions, or into a result that says why not. It works in
 * two passes: a table of handlers first reads each value by itself, checks its form and range and
 * stores it in the options, and then rules about options that need or exclude each other are
 * checked once all are known. The small readers at the top share one way to fail, an exception
 * with the message for the user. Local notes about which options were given link the two passes.
 */
#include "options.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Ranges and defaults are written out here by hand, so a changed bound in the option table, or the
// 5 m/s that parseOptions sets for --follow, has to be changed in this text too.
const char sim_usage[] =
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
    "it drives a route of its own. With --receiver it sends instead what a\n"
    "common receiver sends for each fix, in the widths it is told.\n"
    "\n"
    "Output:\n"
    "  --rate HZ            lines sent per second, or bursts of --receiver\n"
    "                       (default 1)\n"
    "  --link PATH          also make PATH a symbolic link to the terminal; an old\n"
    "                       link there is replaced, and the link is removed at the end\n"
    "  --out FILE           write the lines to FILE (\"-\": standard output) at once,\n"
    "                       without a terminal and without pacing\n"
    "  --count N            end after N RMC sentences, or N fixes of --receiver\n"
    "                       (default: no end, or the end of --file); on the\n"
    "                       terminal, what is still queued is given up to a\n"
    "                       second to be read\n"
    "\n"
    "Sentences from a file:\n"
    "  --file FILE          send the lines of FILE (empty lines left out), each with\n"
    "                       CR LF, as they are\n"
    "  --relayout           bring each line into the fixed layout first, as\n"
    "                       rmc-relayout does; lines it cannot read are left out\n"
    "  --loop               start FILE again at its end\n"
    "\n"
    "Generated route (without --file):\n"
    "  --start LAT,LON      first position in degrees, south and west negative or\n"
    "                       with the letter after the number, as 33.86S,70.65W\n"
    "                       (default 35.6812,139.7671)\n"
    "  --heading DEG        first course, clockwise from north (default 0)\n"
    "  --speed M/S          cruising speed in metres per second (default 10, with\n"
    "                       --follow 5)\n"
    "  --turn T:DEG         T seconds after the start, turn by DEG degrees (negative:\n"
    "                       to the left), at 15 degrees per second; may be repeated\n"
    "  --stop T:SECONDS     T seconds after the start, brake and stand for SECONDS,\n"
    "                       then drive on (speed changes at 2 m/s per second); may\n"
    "                       be repeated\n"
    "  --utc DATE           time of the first sentence, as YYYY-MM-DDTHH:MM:SS in\n"
    "                       UTC (default: now)\n"
    "  --step SECONDS       receiver time between two sentences (default 1 / rate)\n"
    "\n"
    "Vehicle (instead of --turn and --stop):\n"
    "  --follow KEEPER      drive as a driver who follows the system: on each new\n"
    "                       course result in the shared status block (its key made\n"
    "                       from the keeper's file KEEPER, as RUN_DIR/seghold;\n"
    "                       attached read only) turn by the turn angle to the side\n"
    "                       of the decision, L left, R right; S straight on, any\n"
    "                       other keeps the turn under way. Results count only in\n"
    "                       calculate mode; without any it drives straight on and\n"
    "                       says so. Speed 5 m/s unless --speed says otherwise\n"
    "  --turn-rate DEG/S    the fastest it turns (default 30)\n"
    "  --weave DEG          how far its way wanders about the heading it holds, once\n"
    "                       in 20 s, as a driver's does (default 0.5; 0 to 10)\n"
    "  --state FILE         after each fix, write the vehicle's time, position,\n"
    "                       heading, speed, the block's target, the distance to it,\n"
    "                       the closest approach and the results followed to FILE\n"
    "\n"
    "Receiver (with a generated route):\n"
    "  --receiver           for each fix, send a burst of sentences, one line after\n"
    "                       the other at the pace of 57600 baud: GGA, GSA, GSV (a\n"
    "                       group of them for the satellites in view), RMC and VTG\n"
    "  --sentences LIST     the types of a burst in their order, from GGA, GSA, GSV,\n"
    "                       RMC and VTG (default GGA,GSA,GSV,RMC,VTG)\n"
    "  --talker XX          the two letters before each type (default GP); GN is\n"
    "                       GPS with GLONASS: a GSA for each, their GSV as GP and GL\n"
    "  --time-decimals N    decimals of the seconds, 0 to 3 (default 2)\n"
    "  --minute-decimals N  decimals of the minutes of latitude and longitude, 1 to\n"
    "                       8 (default 5)\n"
    "  --speed-decimals N   decimals of the speed in knots and km/h, 0 to 6\n"
    "                       (default 3)\n"
    "  --speed-width N      zeros in front of the speed up to N characters, 1 to 12\n"
    "                       (default: none)\n"
    "  --hdop X             the HDOP of every fix in GGA and GSA, 0.5 to 99.99\n"
    "                       (default 0.9)\n"
    "  --satellites N       satellites used in every fix, 0 to 12, at most those\n"
    "                       it hears well (default: all of them, 8 with GP, 12\n"
    "                       with GN)\n"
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
    "do not count for --count. With --receiver the faults count fixes: a burst\n"
    "without a fix has empty position, speed and course fields, GGA quality 0\n"
    "and RMC status V, and the broken line is half of the burst's RMC sentence\n"
    "(of its last line without RMC).\n"
    "\n"
    "  -h, --help           show this help\n"
    "  --version            show the version\n"
    "\n"
    "SIGINT, SIGTERM and SIGHUP end it cleanly. At the end it reports on standard\n"
    "error what it sent and dropped. Exit status: 0 at a normal end, 1 when the\n"
    "terminal, the link, --file or --out fails, 2 for a wrong command line.\n";

namespace {

// Being noreturn, it lets the callers go on after a failed check as if the value were good;
// sentenceTypes, for one, dereferences its pointer right after such a check.
[[noreturn]] void badUsage(const std::string& what) { throw cmdline::UsageError(what); }

// Reads the whole text as one finite number within low and high, both included. The option name
// serves only the messages.
double number(const std::string& text, const char* option, double low, double high) {
  // strtod sets errno on overflow or underflow but never clears it, so an old ERANGE would
  // otherwise refuse a good number.
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  // The empty text needs its own test: strtod then stops at the terminating zero, just as after a
  // full read. Text left over, as in "10x", stops earlier. The words "inf" and "nan" are read
  // without an error, and only isfinite keeps them out; a NaN would also pass both range
  // comparisons below.
  if (text.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(v))
    badUsage(std::string(option) + ": '" + text + "' is not a number");
  if (v < low || v > high) {
    char range[64];
    std::snprintf(range, sizeof range, " (%g to %g)", low, high);
    badUsage(std::string(option) + ": " + text + " is out of range" + range);
  }
  return v;
}

// The integer counterpart of number, in base 10, so "010" is ten. The default high stands for no
// upper limit and also chooses the wording of the message: "of at least 1" instead of "from 0 to
// 12".
long long whole(const std::string& text, const char* option, long long low = 1, long long high = LLONG_MAX) {
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  // strtoll clamps a value that is too large to LLONG_MAX, which would pass as v <= high when
  // there is no upper limit; ERANGE tells it apart.
  if (text.empty() || *end != '\0' || errno == ERANGE || v < low || v > high)
    badUsage(std::string(option) + ": '" + text + "' is not a whole number " +
             (high == LLONG_MAX ? "of at least " + std::to_string(low)
                                : "from " + std::to_string(low) + " to " + std::to_string(high)));
  return v;
}

// "A<sep>B" split at the first separator.
std::pair<std::string, std::string> pair(const std::string& text, char sep, const char* option, const char* form) {
  // Later separators stay in the second part: "5:3:2" gives "5" and "3:2", which number then
  // refuses. An empty part passes here and is refused there as well.
  size_t at = text.find(sep);
  if (at == std::string::npos) badUsage(std::string(option) + ": '" + text + "' is not " + form);
  return {text.substr(0, at), text.substr(at + 1)};
}

// Reads the T:VALUE form shared by --turn, --stop and --dropout-at. "10:-90" for --turn becomes
// time 10 with value -90. The time may not be negative, while the bounds of the value come from
// the caller.
timed event(const std::string& text, const char* option, double low, double high) {
  auto [at, value] = pair(text, ':', option, "T:VALUE");
  return {number(at, option, 0, 1e9), number(value, option, low, high)};
}

// Degrees, negative or with a hemisphere letter after them: "-33.86" or "33.86S".
double coordinate(std::string text, const char* option, double limit, char positive, char negative) {
  // back() may not be called on an empty string, hence the zero, which matches no letter and lets
  // number refuse the text. toupper makes "33.86s" as good as "33.86S".
  char last = text.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(text.back())));
  // Without a letter the sign alone gives the side, so the range reaches equally far both ways.
  if (last != positive && last != negative) return number(text, option, -limit, limit);
  text.pop_back();
  // One space before the letter is allowed, as in "33.86 S"; more would be left over and refused
  // by number.
  if (!text.empty() && text.back() == ' ') text.pop_back();
  // A sign together with a letter could be meant in two ways, so even a plus is refused. The
  // letter was taken off above and is put back for the message.
  if (!text.empty() && (text[0] == '-' || text[0] == '+'))
    badUsage(std::string(option) + ": '" + text + last + "' has both a sign and a hemisphere letter");
  // The letter carries the side, so only 0 to limit is valid here: "70.65W" is read as 70.65 and
  // returned as -70.65.
  double v = number(text, option, 0, limit);
  return last == negative ? -v : v;
}

// Splits the list at its commas and keeps the order given, which becomes the order of the
// sentences in a burst. Names must match exactly, in upper case and without spaces.
std::vector<nmea::SentenceType> sentenceTypes(const std::string& text) {
  const std::pair<const char*, nmea::SentenceType> names[] = {
      {"GGA", nmea::SentenceType::gga}, {"GSA", nmea::SentenceType::gsa}, {"GSV", nmea::SentenceType::gsv},
      {"RMC", nmea::SentenceType::rmc}, {"VTG", nmea::SentenceType::vtg},
  };
  std::vector<nmea::SentenceType> types;
  // Each name is kept with a comma on both sides, so that a search finds whole names only. After
  // "GGA,RMC" it holds ",GGA,RMC,".
  std::string seen = ",";
  size_t at = 0;
  for (;;) {
    size_t comma = text.find(',', at);
    // at is never beyond the end of the text: after a trailing comma it equals the size, where
    // substr gives an empty name. That name, like the one from an empty list, is refused as
    // unknown below.
    std::string name = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    const nmea::SentenceType* type = nullptr;
    for (const auto& n : names)
      if (name == n.first) type = &n.second;
    if (!type) badUsage("--sentences: '" + name + "' is none of GGA, GSA, GSV, RMC, VTG");
    if (seen.find("," + name + ",") != std::string::npos) badUsage("--sentences: " + name + " is listed twice");
    seen += name + ",";
    types.push_back(*type);
    // No comma after this name means it was the last, so the list always holds at least one type
    // on return.
    if (comma == std::string::npos) return types;
    at = comma + 1;
  }
}

// Only the form is checked, two upper-case letters; the meaning of the pair is not looked at.
std::string talker(const std::string& text) {
  if (text.size() != 2 || !std::isupper(static_cast<unsigned char>(text[0])) ||
      !std::isupper(static_cast<unsigned char>(text[1])))
    badUsage("--talker: '" + text + "' is not two upper-case letters, as GP or GN");
  return text;
}

std::time_t UtcTime(const std::string& text) {
  // strptime sets just the fields its format names, so the others have to start at zero.
  std::tm tm{};
  const char* end = ::strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &tm);
  // strptime returns null when the text does not fit and otherwise points behind what it read, so
  // a trailing "Z" or a fraction of a second is refused too.
  if (!end || *end != '\0') badUsage("--utc: '" + text + "' is not YYYY-MM-DDTHH:MM:SS");
  // timegm takes the fields as UTC; mktime would shift them by the local time zone.
  return ::timegm(&tm);
}

}  // namespace

// Fills o while parsing, so o may be partly changed when the result is a usage error; the caller
// must look at the outcome before it uses o. Values of a repeated option overwrite each other,
// except --turn, --stop and --dropout-at, which append to their lists.
cmdline::Result parseOptions(int argc, char** argv, SimOptions& o) {
  std::string route_option;  // the last option of a generated route
  // The value of o.speed cannot show whether the user chose it, and --follow changes the speed
  // only if not.
  bool speed_given = false;
  std::string follow_option;    // the last option that only --follow takes
  std::string steering;         // --turn or --stop, which --follow leaves to the system
  std::string receiver_option;  // the last option that only --receiver takes
  // Collected rather than refused at once, so that the complaint about them comes with the other
  // checks after parsing.
  std::vector<std::string> words;
  using cmdline::Value;
  using Take = cmdline::Option::Take;
  // A handler that also notes its option's name in last.
  auto noted = [](std::string& last, Take read) -> Take {
    // last is held by reference and must outlive the handler; here it is one of the strings above,
    // which live as long as the table. read is held by value, since the caller's copy is gone by
    // then.
    return [&last, read](const std::string& name, const std::string& v) {
      // The value is read first: if it is refused, the exception leaves the note as it was.
      read(name, v);
      last = name;
    };
  };
  // These three wrappers sort an option into its group. Which one a table entry uses decides which
  // of the checks at the end apply to it, and an entry without a wrapper is in no group.
  auto route = [&](Take read) { return noted(route_option, std::move(read)); };
  auto following = [&](Take read) { return noted(follow_option, std::move(read)); };
  auto receiving = [&](Take read) { return noted(receiver_option, std::move(read)); };
  // Makes a handler for a whole number stored in a field of whatever integer type. The cast does
  // not check anything, so the bounds given must fit that type.
  auto whole_in = [](auto& field, const char* name, long long low, long long high) -> Take {
    return [&field, name, low, high](const std::string&, const std::string& v) {
      field = static_cast<std::remove_reference_t<decltype(field)>>(whole(v, name, low, high));
    };
  };
  // The handlers refer to o and to the locals above, so the table must not be kept beyond this
  // call.
  cmdline::Table table;
  table.gnu = true;
  table.word = [&](const std::string& word) { words.push_back(word); };
  table.options = {
      {{"--rate"}, Value::required, [&](auto&, auto& v) { o.rate = number(v, "--rate", 0.001, 100000); }},
      {{"--link"}, Value::required, cmdline::text(o.link)},
      {{"--out"}, Value::required, [&](auto&, auto& v) { o.out = v; }},
      {{"--count"}, Value::required, whole_in(o.count, "--count", 1, LLONG_MAX)},
      {{"--file"}, Value::required, cmdline::text(o.file)},
      {{"--relayout"}, Value::none, cmdline::flag(o.relayout)},
      {{"--loop"}, Value::none, cmdline::flag(o.loop)},
      {{"--start"}, Value::required, route([&](auto&, auto& v) {
         // "33.86S,70.65W" is split at the comma and stored as -33.86 and -70.65.
         auto [lat, lon] = pair(v, ',', "--start", "LAT,LON");
         o.latitude = coordinate(lat, "--start", 90, 'N', 'S');
         o.longitude = coordinate(lon, "--start", 180, 'E', 'W');
       })},
      {{"--heading"}, Value::required, route([&](auto&, auto& v) { o.heading = number(v, "--heading", -360, 360); })},
      {{"--speed"}, Value::required, route([&](auto&, auto& v) {
         o.speed = number(v, "--speed", 0, 500);
         speed_given = true;
       })},
      {{"--turn"}, Value::required, route([&](auto&, auto& v) {
         // Turns are stored in the order given, not sorted by time.
         o.turns.push_back(event(v, "--turn", -3600, 3600));
         steering = "--turn";
       })},
      {{"--stop"}, Value::required, route([&](auto&, auto& v) {
         o.stops.push_back(event(v, "--stop", 0, 1e9));
         steering = "--stop";
       })},
      {{"--utc"}, Value::required, route([&](auto&, auto& v) { o.utc = UtcTime(v); })},
      {{"--step"}, Value::required, [&](auto&, auto& v) { o.step = number(v, "--step", 0.001, 3600); }},
      {{"--dropout-every"}, Value::required, whole_in(o.dropout_every, "--dropout-every", 1, LLONG_MAX)},
      {{"--dropout"}, Value::required, [&](auto&, auto& v) { o.dropout_chance = number(v, "--dropout", 0, 1); }},
      {{"--dropout-at"},
       Value::required,
       [&](auto&, auto& v) { o.dropouts.push_back(event(v, "--dropout-at", 0, 1e9)); }},
      {{"--seed"}, Value::required, whole_in(o.seed, "--seed", 0, UINT32_MAX)},
      {{"--broken-every"}, Value::required, whole_in(o.broken_every, "--broken-every", 1, LLONG_MAX)},
      {{"--other-every"}, Value::required, whole_in(o.other_every, "--other-every", 1, LLONG_MAX)},
      {{"--receiver"}, Value::none, cmdline::flag(o.receiver)},
      {{"--follow"},
       Value::required,
       [&](auto&, auto& v) {
         o.follow = v;
         // Later checks take an empty o.follow to mean that --follow was not given, so an empty
         // value has to be refused here.
         if (v.empty()) badUsage("--follow needs the keeper's file");
       }},
      {{"--turn-rate"}, Value::required, following([&](auto&, auto& v) {
         o.turn_rate = number(v, "--turn-rate", 0.1, 360);
       })},
      {{"--weave"}, Value::required, following([&](auto&, auto& v) { o.weave = number(v, "--weave", 0, 10); })},
      {{"--state"}, Value::required, following([&](auto&, auto& v) { o.state = v; })},
      {{"--sentences"}, Value::required, receiving([&](auto&, auto& v) { o.sentences = sentenceTypes(v); })},
      {{"--talker"}, Value::required, receiving([&](auto&, auto& v) { o.layout.talker = talker(v); })},
      {{"--time-decimals"}, Value::required, receiving(whole_in(o.layout.time_decimals, "--time-decimals", 0, 3))},
      {{"--minute-decimals"},
       Value::required,
       receiving(whole_in(o.layout.minute_decimals, "--minute-decimals", 1, 8))},
      {{"--speed-decimals"}, Value::required, receiving(whole_in(o.layout.speed_decimals, "--speed-decimals", 0, 6))},
      {{"--speed-width"}, Value::required, receiving(whole_in(o.layout.speed_width, "--speed-width", 1, 12))},
      {{"--hdop"}, Value::required, receiving([&](auto&, auto& v) { o.hdop = number(v, "--hdop", 0.5, 99.99); })},
      {{"--satellites"}, Value::required, receiving([&](auto&, auto& v) {
         // The bounds 0 to 12 make the narrowing to int exact.
         o.satellites = static_cast<int>(whole(v, "--satellites", 0, 12));
       })},
      {{"-h", "--help"}, Value::none, nullptr, cmdline::Outcome::help},
      {{"--version"}, Value::none, nullptr, cmdline::Outcome::version},
  };
  // The handlers run in here, so the notes and o are only complete after this call.
  cmdline::Result result = cmdline::parse(table, argc, argv);
  // Help, version and errors found while parsing go back as they are; the checks below would
  // otherwise hide them behind a complaint of their own.
  if (result.outcome != cmdline::Outcome::run) return result;
  // From here on badUsage is caught in this function and turned into a result. The first rule
  // broken is the one reported, so the order of the checks decides which message the user sees.
  try {
    if (!words.empty()) badUsage("unexpected argument '" + words.front() + "'");
    // With both options given and no file, the message names --relayout.
    if (o.file.empty() && (o.relayout || o.loop))
      badUsage(std::string(o.relayout ? "--relayout" : "--loop") + " needs --file");
    // The note holds the last such option, so "--hdop 1 --talker GN" without --receiver complains
    // about --talker.
    if (!receiver_option.empty() && !o.receiver) badUsage(receiver_option + " needs --receiver");
    if (o.receiver && !o.file.empty()) badUsage("--receiver drives a route of its own: it does not go with --file");
    if (o.receiver && o.other_every > 0) badUsage("--other-every adds GGA lines: --receiver sends GGA already");
    // Only options wrapped in route count here. --step and the dropout options are not wrapped and
    // remain allowed with --file.
    if (!o.file.empty() && !route_option.empty())
      badUsage("--file sends recorded sentences: route options do not apply to it");
    if (!follow_option.empty() && o.follow.empty()) badUsage(follow_option + " needs --follow");
    if (!o.follow.empty()) {
      // Only --turn and --stop set this note, so --start, --heading, --speed and --utc can still
      // describe how the followed vehicle sets out.
      if (!steering.empty()) badUsage(steering + " does not go with --follow: the system steers the vehicle");
      if (!o.file.empty()) badUsage("--follow drives a vehicle: it does not go with --file");
      if (o.out) badUsage("--follow needs a running system: it does not go with --out");
      // Done after parsing because --speed may come before or after --follow. "--follow K --speed
      // 10" keeps 10, while "--follow K" alone gets 5.
      if (!speed_given) o.speed = 5;
    }
    if (o.out && !o.link.empty()) badUsage("--link needs the terminal: it does not go with --out");
    // A count of 0 means no limit. The user cannot ask for it, since --count starts at 1, so 0
    // here shows that the option was left out.
    if (o.out && o.file.empty() && o.count == 0)
      badUsage("--out needs --count for a generated route, or it would never end");
    // A file sent once ends by itself, so a count is demanded only when it is looped.
    if (o.out && o.loop && o.count == 0) badUsage("--out needs --count with --loop, or it would never end");
  } catch (const cmdline::UsageError& error) {
    // Replaces the successful result of the parser, so the caller handles a broken rule just like
    // a malformed option.
    result = {cmdline::Outcome::usage_error, error.what()};
  }
  return result;
}
