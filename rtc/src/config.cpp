// Command line and configuration of the layer.
#include <rtc/Config.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace RTC {
namespace config {

namespace {

// Text of nothing but blanks returns early, so substr below is not called with npos as its start.
std::string trim(const std::string& text) {
  const char* space = " \t\r\n";
  std::size_t begin = text.find_first_not_of(space);
  if (begin == std::string::npos) return "";
  std::size_t end = text.find_last_not_of(space);
  return text.substr(begin, end - begin + 1);
}

// The digits-only test comes before strtol because strtol would accept a sign, leading blanks and
// trailing letters. With max 65535, "65535" passes, while "65536" and "0" fail. `value` may have
// been overwritten even when the result is false.
bool parsePositiveInt(const std::string& text, long max, long& value) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  value = std::strtol(text.c_str(), nullptr, 10);
  return errno == 0 && value > 0 && value <= max;
}

// True for whatever stat can reach, a directory included.
bool fileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

// Walks the words once and stops at the first one it cannot take, leaving in `out` what came
// before. Help only sets a flag, so later words are still checked.
bool parseCommandLine(const std::vector<std::string>& args, CommandLine& out, std::string& error, bool allow_rest) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&](const char* what) -> const std::string* {
      if (i + 1 >= args.size()) {
        error = "option " + arg + " needs " + what;
        return nullptr;
      }
      // Stepping `i` here consumes the value, so the loop's own increment moves on to the word
      // after it. The value is taken as it stands, even when it starts with a dash.
      return &args[++i];
    };
    if (arg == "-h" || arg == "--help") {
      out.help = true;
    } else if (arg == "-f") {
      const std::string* file = value("a file name");
      if (file == nullptr) return false;
      out.config_file = *file;
    } else if (arg == "-o") {
      const std::string* option = value("key:value");
      if (option == nullptr) return false;
      std::string key, val;
      if (!parseKeyValue(*option, key, val)) {
        error = "option -o needs key:value, not '" + *option + "'";
        return false;
      }
      // Kept in the order given: assemble applies them one after another, so the last of two
      // settings for one key wins.
      out.options.emplace_back(key, val);
    } else if (arg.compare(0, 4, "-ORB") == 0 && arg.size() > 4) {
      // omniORB reads each of its options with the next argument as value.
      const std::string* orb_value = value("a value");
      if (orb_value == nullptr) return false;
      out.orb_args.push_back(arg);
      out.orb_args.push_back(*orb_value);
    } else if (allow_rest && arg == "--") {
      // The + 1 leaves out the "--" itself; whatever follows is passed on unread, even words such
      // as -f.
      out.rest.insert(out.rest.end(), args.begin() + static_cast<long>(i) + 1, args.end());
      return true;
    } else if (allow_rest && (arg.empty() || arg[0] != '-' || arg == "-")) {
      out.rest.push_back(arg);
    } else if (allow_rest && !out.rest.empty()) {
      // Options of a tool's own command (after its first word) are its own.
      out.rest.push_back(arg);
    } else {
      error = "unknown option '" + arg + "' (-h lists the options)";
      return false;
    }
  }
  return true;
}

// Splits at the first colon, so the value may hold more of them:
// "corba.nameservers:localhost:2809" gives the value "localhost:2809". An empty value is allowed,
// an empty key is not.
bool parseKeyValue(const std::string& text, std::string& key, std::string& value) {
  std::size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  key = trim(text.substr(0, colon));
  value = trim(text.substr(colon + 1));
  return !key.empty();
}

// Adds to `into` line by line, so lines before a bad one are already stored when this returns
// false. A key given twice keeps its last value, since setProperty overwrites.
bool parseConfigText(const std::string& text, Properties& into, std::string& error) {
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    // The cut is made before the line is split, so a value cannot contain '#'.
    std::size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    line = trim(line);
    if (line.empty()) continue;
    // Whichever of the two separators comes first ends the key. "corba.endpoint = giop:tcp:"
    // splits at '=', and the colons stay in the value.
    std::size_t sep = line.find_first_of(":=");
    std::string key = sep == std::string::npos ? "" : trim(line.substr(0, sep));
    // A blank inside the key is refused, which catches prose that happens to contain a colon. A
    // line without a separator gets an empty key and ends here too.
    if (key.empty() || key.find_first_of(" \t") != std::string::npos) {
      error = "line " + std::to_string(number) + ": expected 'key: value', found '" + line + "'";
      return false;
    }
    into.setProperty(key, trim(line.substr(sep + 1)));
  }
  return true;
}

// Each pass takes the text up to the next comma. An empty text or a trailing comma yields an empty
// item, which fails as an empty host. On failure `out` may hold the servers read before the bad
// one.
bool parseNameServers(const std::string& text, std::vector<NameServer>& out, std::string& error) {
  out.clear();
  std::string rest = text;
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = rest.find(',', start);
    std::string item = trim(rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    NameServer server;
    // The last colon separates the port. Without one, the whole item is the host and the port
    // stays 2809; "localhost:" has an empty port and is refused.
    std::size_t colon = item.rfind(':');
    server.host = trim(colon == std::string::npos ? item : item.substr(0, colon));
    long port = 2809;
    bool port_ok = colon == std::string::npos || parsePositiveInt(trim(item.substr(colon + 1)), 65535, port);
    if (server.host.empty() || !port_ok || server.host.find_first_of(" \t/") != std::string::npos) {
      error = "bad name server '" + item + "' in '" + text + "': expected host:port[,host:port...]";
      return false;
    }
    server.port = static_cast<int>(port);
    out.push_back(server);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return true;
}

// Accepts the text only if strtod consumed all of it, so "10Hz" fails at the 'H'. The finite test
// is needed because strtod also reads "inf" and "nan", and a nan would pass the comparison with
// zero. `hz` is written on success only.
bool parseRate(const std::string& text, double& hz, std::string& error) {
  std::string t = trim(text);
  char* end = nullptr;
  errno = 0;
  double value = t.empty() ? 0 : std::strtod(t.c_str(), &end);
  if (t.empty() || errno != 0 || end == nullptr || *end != '\0' || !std::isfinite(value) || value <= 0) {
    error = "bad rate '" + text + "': expected a positive number of cycles per second";
    return false;
  }
  hz = value;
  return true;
}

// The words must match exactly, in lower case and without blanks; on no match `value` is left as
// it was.
bool parseBool(const std::string& text, bool& value) {
  static const char* yes[] = {"yes", "true", "on", "1"};
  static const char* no[] = {"no", "false", "off", "0"};
  for (const char* word : yes) {
    // The comma expression assigns the flag and then returns true for "recognised"; the loop below
    // does the same with the flag set to false.
    if (text == word) return value = true, true;
  }
  for (const char* word : no) {
    if (text == word) return value = false, true;
  }
  return false;
}

// Empty pieces are dropped, so "a,,b," gives a and b, and an empty text gives an empty list.
std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  std::string word;
  while (std::getline(in, word, ',')) {
    word = trim(word);
    if (!word.empty()) words.push_back(word);
  }
  return words;
}

// Keys and values alternate, and the closing null stands where a key would. The Properties
// constructor tests only the key places for the end, so an empty value does not cut the table
// short. A new entry must add both strings.
Properties defaults() {
  static const char* const table[] = {"corba.nameservers",
                                      "localhost:2809",
                                      "corba.endpoint",
                                      "giop:tcp:127.0.0.1:",
                                      "naming.required",
                                      "yes",
                                      "naming.ping_timeout",
                                      "1",
                                      "naming.check_interval",
                                      "3",
                                      "exec_cxt.periodic.rate",
                                      "10",
                                      "dataport.queue_length",
                                      "64",
                                      "dataport.call_timeout",
                                      "2",
                                      "dataport.oneway",
                                      "no",
                                      "manager.modules.load_path",
                                      ".",
                                      "manager.modules.preload",
                                      "",
                                      "manager.components.precreate",
                                      "",
                                      "manager.name",
                                      "manager",
                                      "manager.bind_manager",
                                      "no",
                                      "manager.shutdown_on_last_exit",
                                      "yes",
                                      "manager.grace_time",
                                      "2",
                                      "logger.log_level",
                                      "info",
                                      nullptr};
  return Properties(table);
}

// Checks the keys one by one and reports the first bad one. The parsed results are thrown away;
// the table keeps its text, and whoever uses a value parses it again.
bool validate(const Properties& config, std::string& error) {
  auto fail = [&](const std::string& key, const std::string& why) {
    error = "bad value '" + config.getProperty(key) + "' of " + key + ": " + why;
    return false;
  };
  std::vector<NameServer> servers;
  std::string why;
  if (!parseNameServers(config.getProperty("corba.nameservers"), servers, why)) {
    error = "corba.nameservers: " + why;
    return false;
  }
  if (config.getProperty("corba.endpoint").compare(0, 5, "giop:") != 0) {
    return fail("corba.endpoint", "expected an omniORB endpoint such as giop:tcp:127.0.0.1:");
  }
  double number;
  for (const char* key : {"exec_cxt.periodic.rate", "dataport.call_timeout", "manager.grace_time",
                          "naming.ping_timeout", "naming.check_interval"}) {
    // parseRate serves for any positive number here; its own reason speaks of cycles, so a general
    // one replaces it.
    if (!parseRate(config.getProperty(key), number, why)) return fail(key, "expected a positive number");
  }
  long count;
  if (!parsePositiveInt(config.getProperty("dataport.queue_length"), 1000000, count)) {
    return fail("dataport.queue_length", "expected a positive whole number");
  }
  bool flag;
  for (const char* key :
       {"naming.required", "dataport.oneway", "manager.shutdown_on_last_exit", "manager.bind_manager"}) {
    if (!parseBool(config.getProperty(key), flag)) return fail(key, "expected yes or no");
  }
  const std::string level = config.getProperty("logger.log_level");
  if (level != "error" && level != "warn" && level != "warning" && level != "info" && level != "debug") {
    return fail("logger.log_level", "expected error, warn, info or debug");
  }
  const std::string name = config.getProperty("manager.name");
  if (name.empty() || name.find_first_of("/.") != std::string::npos) {
    return fail("manager.name", "expected a name without '/' or '.'");
  }
  return true;
}

// Later layers overwrite earlier ones: built-in defaults, the program's defaults, the file, the
// environment, then the command line. A rate of 50 in the file and -o with 100 gives 100.
Properties assemble(const Properties& program_defaults, const Properties& file, const char* env_nameservers,
                    const std::vector<std::pair<std::string, std::string>>& options) {
  Properties config = defaults();
  for (const auto& entry : program_defaults.entries()) config.setProperty(entry.first, entry.second);
  for (const auto& entry : file.entries()) config.setProperty(entry.first, entry.second);
  // A variable that is set but empty counts as not set, so it does not wipe out the list from the
  // file.
  if (env_nameservers != nullptr && *env_nameservers != '\0') {
    config.setProperty("corba.nameservers", env_nameservers);
  }
  for (const auto& option : options) config.setProperty(option.first, option.second);
  return config;
}

// Finds the file, parses it, layers the sources and validates the outcome. `config` is replaced
// before validation, so after a false return it may hold the rejected table.
bool load(const CommandLine& command_line, const char* env_nameservers, Properties& config, std::string& error,
          const Properties& program_defaults) {
  std::string path = command_line.config_file;
  // The default file is used only when present, so its absence is no error; a file named with -f
  // must open.
  if (path.empty() && fileExists("rtc.conf")) path = "rtc.conf";
  Properties file;
  if (!path.empty()) {
    std::ifstream in(path);
    if (!in) {
      error = "cannot read the configuration file " + path;
      return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string why;
    if (!parseConfigText(text.str(), file, why)) {
      error = path + ": " + why;
      return false;
    }
  }
  config = assemble(program_defaults, file, env_nameservers, command_line.options);
  return validate(config, error);
}

// The defaults in this text are written by hand and repeat those in defaults(), so a change there
// has to be made here as well.
std::string usage(const std::string& program) {
  return "usage: " + program +
         " [-f FILE] [-o key:value]... [-ORBoption value]... [-h]\n"
         "  -f FILE         read the configuration from FILE (default ./rtc.conf when present)\n"
         "  -o key:value    set one configuration key; may be repeated; wins over the file\n"
         "  -ORBxxx value   passed to omniORB\n"
         "  -h              print this help and exit\n"
         "keys (default):\n"
         "  corba.nameservers             host:port list (localhost:2809; env RTC_NAMESERVERS)\n"
         "  corba.endpoint                where the broker listens (giop:tcp:127.0.0.1:)\n"
         "  naming.required               end when no name server answers at start (yes)\n"
         "  exec_cxt.periodic.rate        cycles per second of each component (10)\n"
         "  dataport.queue_length         records queued per connection (64)\n"
         "  dataport.call_timeout         seconds a peer may take to take records (2)\n"
         "  manager.modules.load_path     directories searched for modules (.)\n"
         "  manager.modules.preload       modules loaded at start\n"
         "  manager.components.precreate  component types created at start\n"
         "  logger.log_level              error, warn, info or debug (info)\n";
}

}  // namespace config
}  // namespace RTC
