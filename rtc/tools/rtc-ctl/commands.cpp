/*
 * Turns the words of a command line into calls on a Client and prints what comes back. One table
 * holds each command's name, help text and handler; the help, the lookup and the dispatch all read
 * it, so a new command is one new entry. A handler first has its arguments split into options and
 * plain words, then checks the number of words and the option values, and only then calls the
 * client or one of the port and file functions. Bad input ends in a UsageError before any request
 * is made. Results go to `out`, warnings and progress to `err`.
 */
#include "commands.h"

#include "flow.h"
#include "print.h"

#include <cstdio>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <map>
#include <ostream>

namespace rtc_ctl {
namespace {

using rtc_client::Client;
using Args = std::vector<std::string>;

// The words of a command after its own options were taken out.
struct Parsed {
  // What is left once the options are gone, in the order given: names, ports, paths or FIELD=VALUE
  // words.
  Args words;
  // Seconds; 0 when --wait was not given.
  double wait = 0;
  // Empty when --manager was not given, and handed to the client that way.
  std::string manager;
  // Each use of an option adds one value, in order. An option without a value adds an empty
  // string, so has() works for both kinds.
  std::map<std::string, Args> options;  // of the command's own, by name
  bool has(const std::string& name) const { return options.count(name) != 0; }
  // The last use wins: "-n 3 -n 5" gives 5. Throws std::out_of_range for an option that was not
  // given, so ask has() first.
  const std::string& last(const std::string& name) const { return options.at(name).back(); }
};

// An option of one command: "--json", or "-n" with a value ("-n 3",
// "-n=3"; "--rate 2", "--rate=2").
struct OptionSpec {
  // With its dashes, as typed; also the key in Parsed::options.
  const char* name;
  // True if a value must follow, as the next word or after '='.
  bool value;
};

// The whole text has to be a number: "2s" fails because strtod stops at the 's'. Empty text is
// tested apart, since strtod then stops at the terminator as if all had been read. Writing !(s >
// 0) instead of s <= 0 also turns away NaN, and the upper bound turns away infinity.
double readPositive(const std::string& option, const std::string& text, const char* unit) {
  char* end = nullptr;
  const double s = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !(s > 0) || s > 1e9)
    throw UsageError("bad value '" + text + "' of " + option + ": expected a positive number of " + unit);
  return s;
}

// Takes --wait[=S] (when `wait_default` > 0), --manager NAME and the
// `own` options out of the arguments; anything else that starts with '-'
// is an error.
Parsed parse(const std::string& command, const Args& args, double wait_default, bool manager,
             const std::vector<OptionSpec>& own = {}) {
  // One pass from left to right, so options may stand before, between or after the words. The
  // command's own options are tried first, then --wait and --manager where the command takes them.
  Parsed p;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const OptionSpec* spec = nullptr;
    for (const auto& o : own) {
      const std::size_t n = std::char_traits<char>::length(o.name);
      // The name must end where the argument ends or, for an option with a value, at '='. So
      // "--rate=2" matches --rate, while "--rates", "-n5" and "--json=1" match nothing and end as
      // unknown options.
      if (a.compare(0, n, o.name) == 0 && (a.size() == n || (o.value && a[n] == '='))) spec = &o;
    }
    if (spec != nullptr) {
      const std::size_t n = std::char_traits<char>::length(spec->name);
      if (!spec->value) {
        p.options[spec->name].push_back("");
      } else if (a.size() > n) {
        // Skips the '=': "-n=3" has n = 2, so the value starts at index 3. "-n=" gives an empty
        // value, which the number readers refuse.
        p.options[spec->name].push_back(a.substr(n + 1));
      } else {
        if (i + 1 >= args.size()) throw UsageError(std::string(spec->name) + " of " + command + " needs a value");
        // The next word is taken whatever it looks like, and ++i keeps the loop from reading it
        // again. "-n --json" therefore makes "--json" the value of -n, which readCount then
        // rejects.
        p.options[spec->name].push_back(args[++i]);
      }
    } else if (wait_default > 0 && a == "--wait") {
      // The number of seconds is optional, so it can only be joined with '='. In "--wait 5" the 5
      // becomes a plain word, that is, a component name.
      p.wait = wait_default;
    } else if (wait_default > 0 && a.compare(0, 7, "--wait=") == 0) {
      p.wait = readPositive("--wait", a.substr(7), "seconds");
    } else if (manager && a == "--manager") {
      if (i + 1 >= args.size()) throw UsageError("--manager needs the manager's name");
      p.manager = args[++i];
    } else if (manager && a.compare(0, 10, "--manager=") == 0) {
      p.manager = a.substr(10);
    } else if (a.size() > 1 && a[0] == '-' && !std::isdigit(static_cast<unsigned char>(a[1])) && a[1] != '.') {
      // A dash before a digit or a point is let through as a word. "rate NAME -3" thus reaches the
      // rate command's own check and its message about positive rates. A lone "-" is a word too.
      throw UsageError("unknown option '" + a + "' of " + command + " (rtc-ctl -h lists the commands)");
    } else {
      p.words.push_back(a);
    }
  }
  return p;
}

// Both bounds are inclusive; `what` completes the sentence "COMMAND takes ...".
void expectCount(const std::string& command, const Parsed& p, std::size_t least, std::size_t most, const char* what) {
  if (p.words.size() < least || p.words.size() > most) throw UsageError(command + " takes " + what);
}

// Runs `one` on every name; the first failure is rethrown after all ran.
void eachName(const Args& names, std::ostream& err, const std::function<void(const std::string&)>& one) {
  // Empty until a name fails. One bad name doesn't keep the others from being handled, yet the
  // command as a whole still fails.
  std::exception_ptr first;
  for (const auto& name : names) {
    try {
      one(name);
    } catch (const rtc_client::Error& e) {
      // Only the second and later failures are printed here; the first travels in the exception,
      // and printing it too would report it twice. With A and C failing out of A, B and C, C's
      // message is written here and A's is rethrown. An exception other than rtc_client::Error
      // leaves the loop at once, with the remaining names not run.
      if (first) err << "rtc-ctl: " << e.what() << "\n";
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

// A module path as the user sees it: relative to rtc-ctl's directory when
// the file is there, else left for the manager to search its load path.
std::string modulePath(const std::string& path) {
  // Absolute paths stay as they are, and so does a name with no file behind it from here. The
  // manager is another process whose working directory may differ, so a file that is found here
  // has to be sent with its full path.
  if (path.empty() || path[0] == '/' || access(path.c_str(), F_OK) != 0) return path;
  // With a null buffer getcwd allocates the result itself, hence the free below. If it fails, the
  // path goes out as typed.
  char* cwd = getcwd(nullptr, 0);
  if (cwd == nullptr) return path;
  std::string full = std::string(cwd) + "/" + path;
  std::free(cwd);
  return full;
}

// --start 0 is the recording's start.
double readNonNegative(const std::string& option, const std::string& text, const char* unit) {
  // Same checks as readPositive except that 0 passes; !(s >= 0) still turns away NaN.
  char* end = nullptr;
  const double s = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !(s >= 0) || s > 1e9)
    throw UsageError("bad value '" + text + "' of " + option + ": expected a number of " + unit + " from 0");
  return s;
}

// 0 stands for "no limit", which is why an explicit "-n 0" is an error and not a second way to say
// it. The command must have listed -n among its own options.
long readCount(const Parsed& p) {
  if (!p.has("-n")) return 0;
  const std::string& text = p.last("-n");
  char* end = nullptr;
  const long n = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || n <= 0)
    throw UsageError("bad value '" + text + "' of -n: expected a count above 0");
  return n;
}

// One row of the table. `run` gets the arguments after the command word and does its own parsing,
// so each command decides which options it knows.
struct Command {
  // Compared whole with the first word of the command line; no abbreviations.
  const char* word;
  const char* synopsis;
  // Printed six spaces in, so a further line of the text brings its own six spaces after the line
  // break.
  const char* help;
  std::function<void(Client&, const Args&, std::ostream&, std::ostream&)> run;
  // Set per command; inject, which depends on its arguments, is decided in runsUntilStopped.
  bool until_stopped = false;  // runs until Ctrl-C or SIGTERM
};

// Seconds for a bare --wait. Being above 0, it also tells parse that the command takes --wait;
// commands without it pass 0.
const double kDefaultWait = 30;

// Built on the first call and then shared. Its order is the order of the help.
const std::vector<Command>& commands() {
  static const std::vector<Command> table = {
      {"ls", "ls", "components and managers with their state; dead entries marked",
       [](Client& c, const Args& args, std::ostream& out, std::ostream& err) {
         // Parsing with no options allowed still matters: it makes "ls -x" an unknown option and
         // leaves "ls x" to the count.
         expectCount("ls", parse("ls", args, 0, false), 0, 0, "no arguments");
         auto entries = c.list();
         // Warnings go to err, so out holds nothing but the entries and can be piped.
         for (const auto& w : c.warnings()) err << "rtc-ctl: warning: " << w << "\n";
         printEntries(entries, out);
       }},
      {"cat", "cat NAME", "the profile of a component and its ports with their connections",
       [](Client& c, const Args& args, std::ostream& out, std::ostream&) {
         auto p = parse("cat", args, 0, false);
         expectCount("cat", p, 1, 1, "one component name");
         printComponent(c.profile(p.words[0]), out);
       }},
      {"connect", "connect OUT IN",
       "joins an out-port to an in-port, each as Instance:port or Instance:#index;\n"
       "      where a name is shared, the port whose data type fits is chosen",
       [](Client& c, const Args& args, std::ostream& out, std::ostream&) {
         auto p = parse("connect", args, 0, false);
         expectCount("connect", p, 2, 2, "an out-port and an in-port (Instance:port Instance:port)");
         auto conn = c.connect(p.words[0], p.words[1]);
         out << "connected " << conn.out_name << " -> " << conn.in_name << " (" << conn.id << ")\n";
       }},
      {"disconnect", "disconnect OUT IN | PORT", "ends the connection of two ports, or every connection of one",
       [](Client& c, const Args& args, std::ostream& out, std::ostream&) {
         auto p = parse("disconnect", args, 0, false);
         expectCount("disconnect", p, 1, 2, "two ports (OUT IN) or one");
         // Two words name one connection by its ends; one word ends all connections of that port.
         // The count may be 0, printed as "ended 0 connections".
         const int n = p.words.size() == 2 ? c.disconnect(p.words[0], p.words[1]) : c.disconnectAll(p.words[0]);
         out << "ended " << n << (n == 1 ? " connection\n" : " connections\n");
       }},
      {"activate", "activate NAME...", "starts the cycles of components",
       [](Client& c, const Args& args, std::ostream&, std::ostream& err) {
         auto p = parse("activate", args, 0, false);
         expectCount("activate", p, 1, 1000, "one or more component names");
         eachName(p.words, err, [&](const std::string& n) { c.activate(n); });
       }},
      {"deactivate", "deactivate [--wait[=S]] NAME...",
       "stops the cycles of components after the running one; --wait waits\n"
       "      up to S seconds (30) until they are INACTIVE",
       [](Client& c, const Args& args, std::ostream&, std::ostream& err) {
         auto p = parse("deactivate", args, kDefaultWait, false);
         expectCount("deactivate", p, 1, 1000, "one or more component names");
         eachName(p.words, err, [&](const std::string& n) {
           // p.wait is 0 without --wait. The callback receives the state the component is still in
           // and explains the delay to the user.
           c.deactivate(n, p.wait, [&](const std::string& state) {
             // Only to tell it: a profile that cannot be read leaves the pid out.
             std::string program = "its program";
             // The profile is fetched only for the pid in the message. Letting its error escape
             // would turn a missing detail into a failed deactivation.
             try {
               program += " (pid " + std::to_string(c.profile(n).pid) + ")";
             } catch (const rtc_client::Error&) {
             }
             // Ends in std::endl because the message has to show while the wait goes on, not once
             // it is over.
             err << "rtc-ctl: " << n << " is still " << state
                 << ": it stops once its running cycle ends, and one cycle may take long (Fixreplay's replays "
                    "its whole file); waiting up to "
                 << p.wait << " s. Ctrl-C ends the wait (" << n << " stops after its cycle all the same); ending "
                 << program << " stops it at once" << std::endl;
           });
         });
       }},
      {"reset", "reset NAME...", "takes components out of the ERROR state",
       [](Client& c, const Args& args, std::ostream&, std::ostream& err) {
         auto p = parse("reset", args, 0, false);
         expectCount("reset", p, 1, 1000, "one or more component names");
         eachName(p.words, err, [&](const std::string& n) { c.reset(n); });
       }},
      {"exit", "exit [--wait[=S]] NAME...",
       "ends components; --wait waits up to S seconds (30) until their names are gone",
       [](Client& c, const Args& args, std::ostream&, std::ostream& err) {
         auto p = parse("exit", args, kDefaultWait, false);
         expectCount("exit", p, 1, 1000, "one or more component names");
         // The same wait value as in deactivate: 0, a bare --wait's 30, or the seconds given.
         eachName(p.words, err, [&](const std::string& n) { c.exit(n, p.wait); });
       }},
      {"rate", "rate NAME [HZ]",
       "shows the configured cycles per second of a component and those it ran\n"
       "      over the last minute while active (cycles that sleep run fewer), or sets the rate",
       [](Client& c, const Args& args, std::ostream& out, std::ostream&) {
         auto p = parse("rate", args, 0, false);
         expectCount("rate", p, 1, 2, "a component name and, to set it, a rate in Hz");
         if (p.words.size() == 2) {
           const std::string& text = p.words[1];
           char* end = nullptr;
           const double hz = std::strtod(text.c_str(), &end);
           // Checked here and not by readPositive because the rate is a plain word, and the
           // message repeats the command as typed.
           if (text.empty() || *end != '\0' || !(hz > 0) || hz > 1e9)
             throw UsageError("rate " + p.words[0] + " " + text + ": a rate is a positive number of cycles per second");
           c.setRate(p.words[0], hz);
         } else {
           const double configured = c.rate(p.words[0]);
           char measured[32];
           // Always two decimals, so a measured 10 shows as "10.00" beside a configured "10".
           std::snprintf(measured, sizeof measured, "%.2f", c.measuredRate(p.words[0]));
           out << configured << " Hz configured, " << measured << " Hz measured\n";
         }
       }},
      {"clean", "clean", "unbinds the names of dead components and managers",
       [](Client& c, const Args& args, std::ostream& out, std::ostream& err) {
         expectCount("clean", parse("clean", args, 0, false), 0, 0, "no arguments");
         for (const auto& path : c.clean()) out << "removed " << path << "\n";
         for (const auto& w : c.warnings()) err << "rtc-ctl: warning: " << w << "\n";
       }},
      {"load", "load [--manager M] PATH [INITFUNC]",
       "loads a module into a manager and calls its registration function\n"
       "      (default <Name>Init after the file name)",
       [](Client& c, const Args& args, std::ostream&, std::ostream&) {
         auto p = parse("load", args, 0, true);
         expectCount("load", p, 1, 2, "a module path and, optionally, its registration function");
         // Without --manager the name is empty, and without INITFUNC so is the function's; both
         // defaults are left to the client.
         c.load(p.manager, modulePath(p.words[0]), p.words.size() == 2 ? p.words[1] : "");
       }},
      {"create", "create [--manager M] TYPE", "creates a component on a manager and prints its name",
       [](Client& c, const Args& args, std::ostream& out, std::ostream&) {
         auto p = parse("create", args, 0, true);
         expectCount("create", p, 1, 1, "one component type");
         out << c.create(p.manager, p.words[0]) << "\n";
       }},
      {"print", "print PORT [-n N] [-t | --utc] [--json]",
       "prints the records reaching a port, one line each, until N records or\n"
       "      Ctrl-C: an out-port's own, or what an in-port's peers write. Fields by\n"
       "      name (the time stamp left off); -t: each after the seconds since print\n"
       "      began when it came, --utc: after the time it came, in UTC; --json: one\n"
       "      JSON object per record with every member, NaN and infinities as null,\n"
       "      and \"received\", the time it came in UTC",
       [](Client& c, const Args& args, std::ostream& out, std::ostream&) {
         auto p = parse("print", args, 0, false, {{"-n", true}, {"--json", false}, {"-t", false}, {"--utc", false}});
         expectCount("print", p, 1, 1, "one port (Instance:port)");
         // Both options fill the same place at the head of a line, so one has to be chosen.
         if (p.has("-t") && p.has("--utc")) throw UsageError("print takes -t or --utc, not both");
         const ArrivalTime time = p.has("-t")      ? ArrivalTime::Relative
                                  : p.has("--utc") ? ArrivalTime::Utc
                                                   : ArrivalTime::None;
         printPort(c, p.words[0], readCount(p), p.has("--json"), time, out);
       },
       true},
      {"hz", "hz PORT [--window S] [-n N] [--for S]",
       "counts the records reaching a port and prints once a second their rate\n"
       "      over the last S seconds (10) and the spread of the gaps between them,\n"
       "      until N lines, --for seconds or Ctrl-C",
       [](Client& c, const Args& args, std::ostream& out, std::ostream&) {
         auto p = parse("hz", args, 0, false, {{"-n", true}, {"--window", true}, {"--for", true}});
         expectCount("hz", p, 1, 1, "one port (Instance:port)");
         const double window = p.has("--window") ? readPositive("--window", p.last("--window"), "seconds") : 10;
         // 0 means that --for was not given; readPositive never returns 0, so the two can't be
         // confused.
         const double limit = p.has("--for") ? readPositive("--for", p.last("--for"), "seconds") : 0;
         hzPort(c, p.words[0], window, readCount(p), limit, out);
       },
       true},
      {"inject", "inject PORT FIELD=VALUE... [--rate HZ [-n N]] [--force]",
       "writes a record into an in-port, the fields not named zero; a field\n"
       "      is named as print shows it or by its dotted path (data.north); --rate:\n"
       "      the same record HZ times a second until N records or Ctrl-C; --force:\n"
       "      no field at all, or values beyond their type's range (inf, nan)",
       [](Client& c, const Args& args, std::ostream& out, std::ostream&) {
         auto p = parse("inject", args, 0, false, {{"--rate", true}, {"-n", true}, {"--force", false}});
         expectCount("inject", p, 1, 100000, "an in-port (Instance:port) and FIELD=VALUE words");
         InjectHow how;
         how.force = p.has("--force");
         if (p.has("--rate")) how.rate = readPositive("--rate", p.last("--rate"), "records a second");
         how.count = readCount(p);
         // readPositive gives rates above 0 only, so this can fire only where --rate was left out.
         // Without a rate a single record is written and a count would have no meaning.
         if (how.count > 0 && how.rate <= 0) throw UsageError("-n of inject goes with --rate HZ");
         // The first word is the port; the rest, possibly none, are the FIELD=VALUE words passed
         // on unparsed.
         injectRecord(c, p.words[0], Args(p.words.begin() + 1, p.words.end()), how, out);
       },
       true},
      {"record", "record PORT... -o FILE [-n N]",
       "records what reaches the ports, with the arrival times, into FILE until\n"
       "      N records or Ctrl-C (the format: rtc/README.md)",
       [](Client& c, const Args& args, std::ostream& out, std::ostream& err) {
         auto p = parse("record", args, 0, false, {{"-o", true}, {"-n", true}});
         expectCount("record", p, 1, 1000, "one or more ports and -o FILE");
         // -o is an option by its form but required, and the word count can't tell that it is
         // absent.
         if (!p.has("-o")) throw UsageError("record needs -o FILE, the file to record into");
         recordPorts(c, p.words, p.last("-o"), readCount(p), out, err);
       },
       true},
      {"play", "play FILE [--rate X] [--start S] [--loop] [--into RECORDED=IN-PORT]...",
       "writes the records of a recording into in-ports with their spacing (X\n"
       "      times as fast): an out-port's into the in-ports it fed when recorded,\n"
       "      an in-port's into itself; --into names other in-ports; --start: from S\n"
       "      seconds after its first record; --loop: again from there until Ctrl-C.\n"
       "      Ctrl-C says how far it came and exits 130",
       [](Client& c, const Args& args, std::ostream& out, std::ostream& err) {
         auto p =
             parse("play", args, 0, false, {{"--rate", true}, {"--into", true}, {"--start", true}, {"--loop", false}});
         expectCount("play", p, 1, 1, "one recording");
         PlayHow how;
         if (p.has("--rate")) how.rate = readPositive("--rate", p.last("--rate"), "times the recorded speed");
         if (p.has("--start")) how.start = readNonNegative("--start", p.last("--start"), "seconds");
         how.loop = p.has("--loop");
         // Takes the whole list and not last(), since --into may be repeated, once for each port
         // to redirect.
         if (p.has("--into")) how.into = p.options.at("--into");
         // A false return means the playing was stopped before its end. Throwing sets that apart
         // from a finished replay, which returns normally.
         if (!playFile(c, p.words[0], how, out, err)) throw Interrupted();
       },
       true},
      {"info", "info FILE", "what a recording holds: its ports and their types, records, span and rate",
       [](Client&, const Args& args, std::ostream& out, std::ostream&) {
         // The client stays unused: the answer comes from the file alone.
         auto p = parse("info", args, 0, false);
         expectCount("info", p, 1, 1, "one recording");
         describeFile(p.words[0], out);
       }},
  };
  return table;
}

}  // namespace

// Synopsis and help come from the table, so they follow it without further edits; the notes on
// names and exit codes are fixed text.
std::string commandHelp() {
  std::string text = "commands:\n";
  for (const auto& c : commands()) text += std::string("  ") + c.synopsis + "\n      " + c.help + "\n";
  text +=
      "names: an instance (Waycalc0), or host/instance where two hosts share it;\n"
      "  --manager M names the manager (default: the only one bound)\n"
      "exit codes: 0 done, 1 the request failed, 2 bad command line,\n"
      "  3 a name server or a component could not be reached\n";
  return text;
}

// Looks at the words before they are parsed and throws std::out_of_range if there are none. An
// unknown command gives false and is left for runCommand to report.
bool runsUntilStopped(const std::vector<std::string>& command) {
  // inject writes one record unless given a rate.
  if (command.at(0) == "inject")
    return std::any_of(command.begin(), command.end(), [](const std::string& a) { return a.rfind("--rate", 0) == 0; });
  for (const auto& c : commands())
    if (command.at(0) == c.word) return c.until_stopped;
  return false;
}

// An exact match of the word alone; it neither parses nor runs anything.
bool isCommand(const std::string& word) {
  for (const auto& c : commands())
    if (word == c.word) return true;
  return false;
}

// `command` must hold at least the command word, or at(0) throws std::out_of_range. The handler's
// exceptions pass through unchanged, so the caller has to tell usage errors, failed requests and
// interruptions apart.
void runCommand(Client& client, const std::vector<std::string>& command, std::ostream& out, std::ostream& err) {
  for (const auto& c : commands()) {
    if (command.at(0) != c.word) continue;
    // Drops the command word: "cat X" reaches its handler as just "X".
    c.run(client, Args(command.begin() + 1, command.end()), out, err);
    return;
  }
  throw UsageError("unknown command '" + command.at(0) + "' (rtc-ctl -h lists the commands)");
}

}  // namespace rtc_ctl
