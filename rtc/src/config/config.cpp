// Command line and configuration of the layer.
#include <rtc/Config.h>
#include <rtc/detail/sockets.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace RTC {
namespace config {

namespace {

// The early return covers empty and all-blank text, for which there is no first character to cut
// from.
std::string trim(const std::string& text) {
  const char* space = " \t\r\n";
  std::size_t begin = text.find_first_not_of(space);
  if (begin == std::string::npos) return "";
  std::size_t end = text.find_last_not_of(space);
  return text.substr(begin, end - begin + 1);
}

// Signs, blanks and letters are ruled out before strtol sees the text, and errno catches a number
// too long for a long. Zero is refused. After a false return `value` may hold the rejected number,
// so callers must not use it.
bool parsePositiveInt(const std::string& text, long max, long& value) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  value = std::strtol(text.c_str(), nullptr, 10);
  return errno == 0 && value > 0 && value <= max;
}

bool fileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// False also when the path does not exist or cannot be examined, so a false result does not mean
// there is a plain file.
bool isDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Where a name server listens when its address gives no port.
const long kNameServerPort = 2809;

}  // namespace

// Sorts the words into `out` from left to right and stops at the first error. The order of the
// branches matters: help is tested first so that it works after a command word too, and the test
// for a non-empty `rest` comes before the options so that -f or -o after a command is left to that
// command.
bool parseCommandLine(const std::vector<std::string>& args, CommandLine& out, std::string& error, bool allow_rest) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&](const char* what) -> const std::string* {
      if (i + 1 >= args.size()) {
        error = "option " + arg + " needs " + what;
        return nullptr;
      }
      // Advancing `i` marks the next word as used, so the loop does not read it again as an
      // option.
      return &args[++i];
    };
    if (arg == "-h" || arg == "--help") {
      out.help = true;
    } else if (allow_rest && !out.rest.empty()) {
      // Past a tool's command word, every word is the command's own (rtc-ctl
      // record -o FILE), help aside.
      out.rest.push_back(arg);
    } else if (arg == "--version") {
      out.version = true;
    } else if (arg == "-f") {
      const std::string* file = value("a file name");
      if (file == nullptr) return false;
      // load() takes an empty config_file to mean that none was named and searches the usual
      // places, so an empty word here would silently read another file.
      if (file->empty()) {
        error = "option -f needs a file name, not an empty word";
        return false;
      }
      out.config_file = *file;
    } else if (arg == "-o") {
      const std::string* option = value("key:value");
      if (option == nullptr) return false;
      std::string key, val;
      if (!parseKeyValue(*option, key, val)) {
        error = "option -o needs key:value, not '" + *option + "'";
        return false;
      }
      // Order is kept because assemble() applies the options in turn and the last setting of a key
      // wins.
      out.options.emplace_back(key, val);
    } else if (arg.compare(0, 4, "-ORB") == 0 && arg.size() > 4) {
      // omniORB reads each of its options with the next argument as value.
      const std::string* orb_value = value("a value");
      if (orb_value == nullptr) return false;
      out.orb_args.push_back(arg);
      out.orb_args.push_back(*orb_value);
    } else if (allow_rest && arg == "--") {
      // Everything after "--" is copied without a look, so a command may begin with a dash.
      out.rest.insert(out.rest.end(), args.begin() + static_cast<long>(i) + 1, args.end());
      return true;
    } else if (allow_rest && (arg.empty() || arg[0] != '-' || arg == "-")) {
      // The first word that is no option starts `rest`; from then on the branch near the top takes
      // the words. A lone "-" counts as such a word.
      out.rest.push_back(arg);
    } else {
      error = "unknown option '" + arg + "' (-h lists the options)";
      return false;
    }
  }
  return true;
}

// The first colon ends the key and the rest belong to the value, so "corba.endpoint:giop:unix:"
// gives "giop:unix:". Unlike a line of the file, an option cannot use '=' as its separator.
bool parseKeyValue(const std::string& text, std::string& key, std::string& value) {
  std::size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  key = trim(text.substr(0, colon));
  value = trim(text.substr(colon + 1));
  return !key.empty();
}

// Stores each good line at once, so `into` keeps the earlier ones when a later line fails. A
// repeated key takes its last value. Whether a key is known is not checked here.
bool parseConfigText(const std::string& text, Properties& into, std::string& error) {
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    // Comments are cut before the split, so neither a key nor a value can contain '#'. A port
    // index in a file therefore cannot be written with it, while -o does not pass through here.
    std::size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    line = trim(line);
    if (line.empty()) continue;
    // The first of ':' and '=' ends the key, and any further ones stay in the value, as in
    // "corba.nameservers: ssl:host:2809".
    std::size_t sep = line.find_first_of(":=");
    std::string key = sep == std::string::npos ? "" : trim(line.substr(0, sep));
    if (key.empty() || key.find_first_of(" \t") != std::string::npos) {
      error = "line " + std::to_string(number) + ": expected 'key: value', found '" + line + "'";
      return false;
    }
    into.setProperty(key, trim(line.substr(sep + 1)));
  }
  return true;
}

namespace {

// "unix:PATH": an absolute path, a socket directory standing for its
// socket "names" in it.
bool parseSocket(const std::string& item, NameServer& server, std::string& why) {
  // Drops the five characters of "unix:", which the caller has already matched.
  std::string path = trim(item.substr(5));
  if (path.empty() || path[0] != '/') {
    why = "expected unix: and an absolute path";
    return false;
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // Tested once trailing slashes are gone. A path that does not exist is no directory and is taken
  // as the socket itself, so a server not yet started can be named by its full socket path.
  if (isDirectory(path)) path = sockets::nameServerSocket(path);
  // Measured after a directory has been extended to its socket, since the longer path is the one
  // that has to fit.
  if (path.size() > sockets::kMaxPath) {
    why = "a Unix socket's path has at most " + std::to_string(sockets::kMaxPath) + " bytes";
    return false;
  }
  server.socket = path;
  return true;
}

}  // namespace

// Splits at commas first, so a socket path cannot contain one, then reads each item as a Unix
// socket or as a host with an optional port. At least one item is always examined, so an empty
// text is an error. On failure `out` may hold the items before the bad one.
bool parseNameServers(const std::string& text, std::vector<NameServer>& out, std::string& error) {
  out.clear();
  std::string rest = text;
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = rest.find(',', start);
    std::string item = trim(rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    NameServer server;
    // Kept for the message, because "ssl:" is cut from `item` below.
    const std::string given = item;
    std::string why = "expected [ssl:]host:port or unix:/path[,...]";
    bool ok = false;
    if (item.compare(0, 5, "unix:") == 0) {
      ok = parseSocket(item, server, why);
    } else {
      if (item.compare(0, 4, "ssl:") == 0) {
        server.ssl = true;
        // The prefix has to go before the search for the port: in "ssl:host" the only colon would
        // otherwise make "ssl" the host and "host" the port.
        item.erase(0, 4);
      }
      std::size_t colon = item.rfind(':');
      server.host = trim(colon == std::string::npos ? item : item.substr(0, colon));
      long port = kNameServerPort;
      // Without a colon the default port stands; with one, a number from 1 to 65535 must follow,
      // so "host:" is refused.
      bool port_ok = colon == std::string::npos || parsePositiveInt(trim(item.substr(colon + 1)), 65535, port);
      ok = !server.host.empty() && port_ok && server.host.find_first_of(" \t/") == std::string::npos;
      server.port = static_cast<int>(port);
    }
    if (!ok) {
      error = "bad name server '" + given + "' in '" + text + "': " + why;
      return false;
    }
    out.push_back(server);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return true;
}

// Gives a form that parseNameServers reads back, with the port written out even when it was left
// to the default. A socket takes precedence over host and port.
std::string addressText(const NameServer& server) {
  if (!server.socket.empty()) return "unix:" + server.socket;
  return (server.ssl ? "ssl:" : "") + server.host + ":" + std::to_string(server.port);
}

// A server with a socket is addressed through it alone; host, port and `ssl` count only when
// `socket` is empty.
std::string corbaloc(const NameServer& server) {
  // omniORB's form for a Unix socket: the colon before the key's slash is needed.
  if (!server.socket.empty()) return "corbaloc:omniunix:" + server.socket + ":/NameService";
  return std::string(server.ssl ? "corbaloc:ssliop:" : "corbaloc::") + server.host + ":" + std::to_string(server.port) +
         "/NameService";
}

// Checks the form of a number, not its range; checkRate does that for rates, and readSeconds sets
// its own limit.
bool parseRate(const std::string& text, double& hz, std::string& error) {
  std::string t = trim(text);
  char* end = nullptr;
  errno = 0;
  double value = t.empty() ? 0 : std::strtod(t.c_str(), &end);
  // `end` must have reached the closing null, so "10 Hz" is refused. "inf" and "nan" are read by
  // strtod without an error and are stopped by the finite test. errno catches values too large for
  // a double.
  if (t.empty() || errno != 0 || end == nullptr || *end != '\0' || !std::isfinite(value) || value <= 0) {
    error = "bad rate '" + text + "': expected a positive number of cycles per second";
    return false;
  }
  hz = value;
  return true;
}

// Both limits are allowed. The test asks for what is wanted, so a nan, which fails any comparison,
// is refused. The reason spells the limits out, as does the reader of exec_cxt.periodic.rate;
// change them along with the constants.
bool checkRate(double hz, std::string& why) {
  if (hz >= kMinRate && hz <= kMaxRate) return true;
  why = "expected a rate from 0.001 to 10000 cycles per second";
  return false;
}

// Exact lower-case words only; `value` is untouched when none matches. The result says whether the
// word was known, not what it means.
bool parseBool(const std::string& text, bool& value) {
  static const char* yes[] = {"yes", "true", "on", "1"};
  static const char* no[] = {"no", "false", "off", "0"};
  for (const char* word : yes) {
    if (text == word) return value = true, true;
  }
  for (const char* word : no) {
    if (text == word) return value = false, true;
  }
  return false;
}

// "a, ,b" gives a and b: pieces are trimmed and empty ones dropped, so a stray comma does no harm.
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

namespace {

// Two words may stand for one level. The table is at file scope because the reader of
// logger.log_level keeps a reference to it.
const Choice<LogLevel> kLogLevels[] = {{"error", LogLevel::Error},
                                       {"warn", LogLevel::Warn},
                                       {"warning", LogLevel::Warn},
                                       {"info", LogLevel::Info},
                                       {"debug", LogLevel::Debug}};

// Seconds the layer waits or times out with: longer than a day is a mistake,
// and would not fit the broker's millisecond time-outs.
const double kMaxSeconds = 86400;

}  // namespace

// Reads the same words as the logger.log_level key, but drops the reason, leaving the message to
// the caller.
bool parseLogLevel(const std::string& text, LogLevel& level) {
  std::string why;
  return readChoice(text, kLogLevels, level, why);
}

// The reason is set before the outcome is known, so `why` means something only after a false
// return. The other readers of this shape work the same way.
bool readFlag(const std::string& value, bool& out, std::string& why) {
  why = "expected yes or no";
  return parseBool(value, out);
}

bool readNumber(const std::string& value, long most, long& out, std::string& why) {
  why = "expected a whole number from 1 to " + std::to_string(most);
  return parsePositiveInt(value, most, out);
}

// The reason from parseRate speaks of cycles per second, so it is replaced. A value over the limit
// has already been written to `out` when this returns false: "90000" leaves 90000 there.
bool readSeconds(const std::string& value, double& out, std::string& why) {
  if (!parseRate(value, out, why)) {
    why = "expected a positive number";
    return false;
  }
  why = "expected a positive number of seconds, at most 86400";
  return out <= kMaxSeconds;
}

// The separator is chosen by position: three words a, b and c give "expected a, b or c", two give
// "expected a or b". The first test wins, so a single word gets a plain blank before it.
std::string expectedOneOf(const std::vector<const char*>& words) {
  std::string text = "expected";
  for (std::size_t i = 0; i < words.size(); ++i)
    text += std::string(i == 0 ? " " : i + 1 == words.size() ? " or " : ", ") + words[i];
  return text;
}

Key flagKey(std::string name, std::string default_value) {
  return keyReadBy(std::move(name), std::move(default_value), readFlag);
}

namespace {

// Returns false so that a reader can end with it, either as its return value or on the right of an
// ||.
bool bad(const std::string& key, const std::string& value, const std::string& why, std::string& error) {
  error = "bad value '" + value + "' of " + key + ": " + why;
  return false;
}

// A file of the SSL transport: there and a plain file; `secret` ones (the
// key, its password) the user's alone, as ssh wants of its keys.
bool sslFile(const std::string& value, bool secret, std::string& why) {
  // An empty value means the file is not set; whether it may be missing is decided by checkSsl,
  // which sees the three keys together.
  if (value.empty()) return true;
  struct stat st;
  if (::stat(value.c_str(), &st) != 0) {
    why = std::string("cannot use the file: ") + strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    why = "not a plain file";
    return false;
  }
  // The mask covers the permission bits of group and others, so 0600 passes, while 0640 fails on
  // the group's read bit.
  if (secret && (st.st_mode & 077) != 0) {
    // Four octal digits at most and the closing null fit into the eight bytes.
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    why = std::string("others may read it (mode ") + mode + "): chmod 600 it";
    return false;
  }
  return true;
}

// The SSL keys come together, and what is reached or served over SSL needs them.
bool checkSsl(const LayerSettings& layer, std::string& error) {
  const SslFiles& ssl = layer.ssl;
  const bool any = !ssl.ca_file.empty() || !ssl.key_file.empty() || !ssl.key_password_file.empty();
  if (any && (ssl.ca_file.empty() || ssl.key_file.empty() || ssl.key_password_file.empty())) {
    error = "the SSL transport needs corba.ssl.ca_file, corba.ssl.key_file and corba.ssl.key_password_file together";
    return false;
  }
  bool wanted = layer.endpoint.compare(0, 9, "giop:ssl:") == 0;
  // One SSL name server in the list is enough, even when the others are reached without it.
  for (const NameServer& server : layer.nameservers) wanted = wanted || server.ssl;
  if (wanted && !any) {
    error =
        "corba.endpoint or corba.nameservers names SSL, but corba.ssl.ca_file, corba.ssl.key_file and "
        "corba.ssl.key_password_file are not set";
    return false;
  }
  return true;
}

// Reads one key's value into the settings, or says in `error` what is wrong.
using Reader =
    std::function<bool(const std::string& key, const std::string& value, LayerSettings& into, std::string& error)>;
// Reads a value into the settings, or gives the reason it cannot.
using ValueReader = std::function<bool(const std::string& value, LayerSettings& into, std::string& why)>;

// Every key of the layer: its default, how it is read, and its line in the
// help (none for keys the help leaves out). The one place of the defaults.
struct LayerKey {
  const char* name;
  // A key with a null here must also have a help_default: usage() would otherwise build its text
  // from the null pointer.
  const char* default_value;  // null: the default system's name server (computed)
  // Gets the key's name as well as its value, because the name differs from entry to entry in a
  // family and appears in the messages.
  Reader read;
  const char* help;
  const char* help_default;  // null: the default as it is
  // A key per port: every key that starts with the name up to its last
  // word (PORT) is read; it has no default of its own.
  bool family = false;
};

// A pointer to a member of LayerSettings: it names which field to fill before there is an object,
// so a table entry can be made once and used on any settings.
template <class T>
using Field = T LayerSettings::*;

// A key whose bad values all say "bad value 'V' of KEY: WHY".
LayerKey checked(const char* name, const char* default_value, ValueReader read, const char* help,
                 const char* help_default = nullptr) {
  // Captures `read` by value, because the reader lives on in the key table after this function has
  // returned.
  Reader reader = [read](const std::string& key, const std::string& value, LayerSettings& into, std::string& error) {
    std::string why;
    // bad() is reached only when the value was refused; it writes the message and supplies the
    // false.
    return read(value, into, why) || bad(key, value, why, error);
  };
  return {name, default_value, reader, help, help_default};
}

// A key read straight into its field by one of the typed readers.
template <class T>
LayerKey typed(const char* name, const char* default_value, Field<T> field,
               bool (*reader)(const std::string&, T&, std::string&), const char* help = nullptr) {
  // The reader writes directly into the field, so a refused value may stay there. read() works on
  // a copy that it drops on failure.
  return checked(
      name, default_value,
      [field, reader](const std::string& value, LayerSettings& into, std::string& why) {
        return reader(value, into.*field, why);
      },
      help);
}

LayerKey flag(const char* name, const char* default_value, Field<bool> field, const char* help = nullptr) {
  return typed(name, default_value, field, readFlag, help);
}

// A whole number from 1 to `most`; `why`, when given, is the reason instead
// of the range.
template <class T>
LayerKey number(const char* name, const char* default_value, Field<T> field, long most, const char* help,
                const char* why_instead = nullptr) {
  return checked(
      name, default_value,
      [field, most, why_instead](const std::string& value, LayerSettings& into, std::string& why) {
        // Read as a long first and stored only when in range, so the field keeps its value on
        // failure.
        long count = 0;
        if (!readNumber(value, most, count, why)) {
          if (why_instead != nullptr) why = why_instead;
          return false;
        }
        // The cast does not check anything: `most` must be a number the field's type can hold.
        into.*field = static_cast<T>(count);
        return true;
      },
      help);
}

LayerKey duration(const char* name, const char* default_value, Field<double> field) {
  return typed(name, default_value, field, readSeconds);
}

// Whole milliseconds, at least one: a broker time-out of zero would mean none.
LayerKey millis(const char* name, const char* default_value, Field<unsigned> field, const char* help = nullptr) {
  return checked(
      name, default_value,
      [field](const std::string& value, LayerSettings& into, std::string& why) {
        double s = 0;
        if (!readSeconds(value, s, why)) return false;
        // Rounds up, so a short time never becomes zero: 0.0001 s gives 1 ms and 1.5 s gives 1500
        // ms. The limit of 86400 s makes 86400000 ms at most, which fits 32 bits.
        into.*field = static_cast<unsigned>(std::max(1.0, std::ceil(s * 1000)));
        return true;
      },
      help);
}

// One of `choices`; `why`, when given, is the reason instead of the words.
template <class T, std::size_t N>
LayerKey choice(const char* name, const char* default_value, Field<T> field, const Choice<T> (&choices)[N],
                const char* help, const char* why_instead = nullptr) {
  // `choices` is captured by reference and read long after this call, so the array must last as
  // long as the key table, as the constants at file scope do.
  return checked(
      name, default_value,
      [field, &choices, why_instead](const std::string& value, LayerSettings& into, std::string& why) {
        if (readChoice(value, choices, into.*field, why)) return true;
        if (why_instead != nullptr) why = why_instead;
        return false;
      },
      help);
}

LayerKey file(const char* name, std::string SslFiles::*field, bool secret, const char* help, const char* help_default) {
  return checked(
      name, "",
      [field, secret](const std::string& value, LayerSettings& into, std::string& why) {
        // Stored before the check; a refusal makes read() discard the whole result.
        into.ssl.*field = value;
        return sslFile(value, secret, why);
      },
      help, help_default);
}

// Has no way to fail: names that do not exist are found out later, where the list is used, as
// applyPortKeys does for the ports to wait on.
LayerKey list(const char* name, Field<std::vector<std::string>> field, const char* help,
              const char* help_default = nullptr) {
  Reader reader = [field](const std::string&, const std::string& value, LayerSettings& into, std::string&) {
    into.*field = splitList(value);
    return true;
  };
  return {name, "", reader, help, help_default};
}

// The default system's name server: the socket in its run directory; none
// without a home (never one in a shared place such as /tmp).
std::string defaultNameServers() {
  // An empty result is turned into an error about the home directory by the reader of
  // corba.nameservers.
  const std::string run_dir = sockets::defaultRunDir();
  return run_dir.empty() ? std::string() : sockets::nameServerAddress(run_dir);
}

const char kNoHome[] =
    "no home directory for the default run directory (HOME is not set and the password database "
    "names none)";

// A computed default is worked out at each call rather than kept in the table, so it follows the
// run directory at that time.
std::string defaultOf(const LayerKey& key) {
  return key.default_value != nullptr ? key.default_value : defaultNameServers();
}

// In these three tables the word picks a bool, and what true means is set by the field it goes to:
// `shared_memory`, `data_driven` and `queue_read`.
const Choice<bool> kInterfaceTypes[] = {{"shared_memory", true}, {"corba_cdr", false}};
const Choice<bool> kContextTypes[] = {{"periodic", false}, {"data_driven", true}};
const Choice<bool> kReads[] = {{"newest", false}, {"queue", true}};
const long kMaxSpinUs = 1000;

// The stem of a family key: its name without the last word.
std::string stemOf(const LayerKey& key) {
  // Keeps the last dot: "dataport.read.PORT" gives "dataport.read.", so the plain key
  // "dataport.read" does not count as one of the family.
  const std::string name = key.name;
  return name.substr(0, name.rfind('.') + 1);
}

// Takes the shape of the entry from checked() with a reader that does nothing, then replaces the
// reader, since this one needs the key's own name to find the port.
LayerKey portReads() {
  LayerKey key = checked(
      "dataport.read.PORT", "", [](const std::string&, LayerSettings&, std::string&) { return true; },
      "how one in-port (name or #index) reads, as dataport.read", "dataport.read");
  key.read = [](const std::string& name, const std::string& value, LayerSettings& into, std::string& error) {
    bool queue = false;
    std::string why;
    if (!readChoice(value, kReads, queue, why)) return bad(name, value, why, error);
    // The caller passes only names that start with this stem, so the rest is the port:
    // "dataport.read.in" gives "in". The stem is written out here and must match the name above.
    const std::string port = name.substr(std::strlen("dataport.read."));
    if (port.empty()) return bad(name, value, "the key names no port", error);
    // Only the text of the port is stored, as no component is known yet; applyPortKeys resolves
    // it. The order of the entries is kept, and there a later one overrides an earlier one for the
    // same port.
    into.port_reads.emplace_back(port, queue);
    return true;
  };
  key.family = true;
  return key;
}

// The order here is the order in which read() checks the keys and usage() lists them, so it also
// decides which of several bad values is reported. A new key needs only an entry here and its
// field in the settings.
std::vector<LayerKey> makeLayerKeys() {
  return {
      {"corba.nameservers", nullptr,
       [](const std::string& key, const std::string& value, LayerSettings& into, std::string& error) {
         std::string why;
         // An empty list would be refused by parseNameServers as well, but with a message about a
         // bad address; here the cause is the missing home, and the text says what to set.
         if (value.empty() && sockets::defaultRunDir().empty()) {
           error = key + ": " + kNoHome + ": pass --run-dir or set corba.nameservers";
           return false;
         }
         if (parseNameServers(value, into.nameservers, why)) return true;
         error = key + ": " + why;
         return false;
       },
       "[ssl:]host:port or unix:/path list", "unix:~/.local/state/guidance/run/sockets/names; env RTC_NAMESERVERS"},
      {"corba.endpoint", kLocalEndpoint,
       [](const std::string& key, const std::string& value, LayerSettings& into, std::string& error) {
         into.endpoint = value;
         // The exact text "giop:unix:" is let through first. For a longer value the character
         // after these ten must begin an absolute path, whose length is counted without the
         // prefix.
         if (value.compare(0, 10, "giop:unix:") == 0 && value != kLocalEndpoint &&
             (value[10] != '/' || value.size() - 10 > sockets::kMaxPath))
           return bad(key, value,
                      "expected giop:unix: alone or with an absolute path of at most " +
                          std::to_string(sockets::kMaxPath) + " bytes",
                      error);
         return value.compare(0, 5, "giop:") == 0 ||
                bad(key, value, "expected an omniORB endpoint such as giop:unix: or giop:tcp:ADDRESS:", error);
       },
       "where the broker listens", "giop:unix:, a socket of its own in corba.socket_dir"},
      checked(
          "corba.socket_dir", "",
          [](const std::string& value, LayerSettings& into, std::string& why) {
            // An empty value is accepted and means that read() picks the directory after all keys
            // are known. The reason is set either way and ignored on success.
            into.socket_dir = value;
            why = "expected an absolute path";
            return value.empty() || value[0] == '/';
          },
          "where giop:unix: puts the socket", "beside the first unix: name server's"),
      number("corba.peer_connections", "16", &LayerSettings::peer_connections, 10000,
             "connections one process of this host may hold to the socket"),
      flag("naming.required", "yes", &LayerSettings::naming_required, "end when no name server answers at start"),
      millis("naming.ping_timeout", "1", &LayerSettings::ping_timeout_ms),
      duration("naming.check_interval", "3", &LayerSettings::check_interval),
      checked(
          "exec_cxt.periodic.rate", "10",
          [](const std::string& value, LayerSettings& into, std::string& why) {
            // Form and range are checked by two functions with different reasons; the line below
            // gives one reason for both.
            if (parseRate(value, into.rate, why) && checkRate(into.rate, why)) return true;
            why = "expected a rate from 0.001 to 10000 cycles per second";
            return false;
          },
          "cycles per second of each component"),
      choice("exec_cxt.type", "periodic", &LayerSettings::data_driven, kContextTypes,
             "periodic: cycles at the rate; data_driven: a cycle as records arrive, else at the rate"),
      list("exec_cxt.wait_on", &LayerSettings::wait_on,
           "in-ports (name or #index) whose records start a data-driven cycle", "every in-port"),
      checked(
          "exec_cxt.spin", "0",
          [](const std::string& value, LayerSettings& into, std::string& why) {
            long us = 0;
            // readNumber starts at 1, so "0" is let in on its own, and `us` keeps the zero it was
            // given.
            if (value == "0" || readNumber(value, kMaxSpinUs, us, why)) {
              into.spin_us = static_cast<unsigned>(us);
              return true;
            }
            why = "expected a whole number of microseconds from 0 to " + std::to_string(kMaxSpinUs);
            return false;
          },
          "microseconds a wait for records looks before it sleeps"),
      number("dataport.queue_length", "64", &LayerSettings::queue_length, 1000000, "records queued per connection",
             "expected a positive whole number"),
      // Each connection of an out-port has a thread of its own for its checks.
      number("dataport.max_connections", "32", &LayerSettings::max_connections, 10000,
             "connections a port takes at most"),
      millis("dataport.call_timeout", "2", &LayerSettings::call_timeout_ms,
             "seconds a peer may take to answer a check or take records"),
      flag("dataport.oneway", "no", &LayerSettings::oneway),
      choice("dataport.interface_type", "shared_memory", &LayerSettings::shared_memory, kInterfaceTypes,
             "shared_memory: ports of one host and user through memory; corba_cdr: always calls"),
      choice("dataport.read", "newest", &LayerSettings::queue_read, kReads,
             "newest: a read gives the newest record; queue: every record in order"),
      portReads(),
      number("dataport.shared_memory.slot_size", "1024", &LayerSettings::slot_size, 1 << 20,
             "bytes a record may take in shared memory", "expected a whole number of bytes from 1 to 1048576"),
      number("dataport.shared_memory.max_ring_size", "4194304", &LayerSettings::max_ring_size, 1L << 34,
             "bytes a ring in shared memory may take; larger offers are refused"),
      list("manager.modules.load_path", &LayerSettings::load_path,
           "directories modules load from, beside the installed one"),
      list("manager.modules.preload", &LayerSettings::preload, "modules loaded at start"),
      list("manager.components.precreate", &LayerSettings::precreate, "component types created at start"),
      checked(
          "manager.name", "manager",
          [](const std::string& value, LayerSettings& into, std::string& why) {
            // '/' and '.' are refused in the name, and so is an empty one; the text is not trimmed
            // here.
            into.manager_name = value;
            why = "expected a name without '/' or '.'";
            return !value.empty() && value.find_first_of("/.") == std::string::npos;
          },
          nullptr),
      flag("manager.bind_manager", "no", &LayerSettings::bind_manager),
      flag("manager.shutdown_on_last_exit", "yes", &LayerSettings::shutdown_on_last_exit),
      duration("manager.grace_time", "2", &LayerSettings::grace_time),
      // "warning" is taken too, but the help and the reason name the short word.
      choice("logger.log_level", "info", &LayerSettings::log_level, kLogLevels, "error, warn, info or debug",
             "expected error, warn, info or debug"),
      file("corba.ssl.ca_file", &SslFiles::ca_file, false,
           "the certificate of the authority every peer must be signed by", "none: no SSL"),
      file("corba.ssl.key_file", &SslFiles::key_file, true, "this host's certificate and encrypted key (0600)", "none"),
      file("corba.ssl.key_password_file", &SslFiles::key_password_file, true,
           "a file (0600) holding the key's password", "none"),
  };
}

// Made on first use, so that no other file's static start finds it empty.
const std::vector<LayerKey>& layerKeys() {
  // Built once, by the first caller, and shared; later calls return the same table, so references
  // into it stay valid.
  static const std::vector<LayerKey> keys = makeLayerKeys();
  return keys;
}

}  // namespace

// Serves both as the default and as a value to recognise: the endpoint's reader lets it pass
// without a path, and read() insists on a socket directory when the endpoint equals it.
const char kLocalEndpoint[] = "giop:unix:";

// Families are left out because their name holds a placeholder; stored, "dataport.read.PORT" would
// be read back as a setting for a port called PORT.
Properties defaults() {
  Properties table;
  for (const LayerKey& key : layerKeys())
    if (!key.family) table.setProperty(key.name, defaultOf(key));
  return table;
}

// Turns the assembled text into typed settings: first the layer's keys one by one, then the rules
// that span several keys, then the socket directory, and last the program's own keys. Work is done
// on `result`, so `out` is unchanged on failure.
bool read(const Properties& assembled, const std::vector<Key>& keys, Configuration& out, std::string& error) {
  Configuration result;
  result.keys = assembled;
  for (const LayerKey& key : layerKeys()) {
    if (key.family) {
      const std::string stem = stemOf(key);
      // A family has no fixed names, so the whole table is searched for keys with its stem. There
      // may be none, which leaves the layer-wide choice in force.
      for (const auto& entry : assembled.entries()) {
        if (entry.first.compare(0, stem.size(), stem) == 0 && !key.read(entry.first, entry.second, result.layer, error))
          return false;
      }
    } else if (!key.read(key.name, assembled.getProperty(key.name, defaultOf(key)), result.layer, error)) {
      return false;
    }
  }
  // Must come after the loop, as it needs the endpoint, the name servers and the three files
  // together.
  if (!checkSsl(result.layer, error)) return false;
  // Unless told, a socket of our own goes beside the first name server's
  // on this host.
  for (const NameServer& server : result.layer.nameservers) {
    // Stops at once when the user set the directory, and after the first server with a socket has
    // supplied one.
    if (!result.layer.socket_dir.empty()) break;
    if (!server.socket.empty())
      result.layer.socket_dir = server.socket.substr(0, std::max<std::size_t>(server.socket.rfind('/'), 1));
  }
  // Reached with no directory when none was set and no name server uses a socket. A missing home
  // is an error only for the endpoint that needs a directory; with a TCP endpoint the field may
  // stay empty.
  if (result.layer.socket_dir.empty()) {
    const std::string run_dir = sockets::defaultRunDir();
    if (run_dir.empty() && result.layer.endpoint == kLocalEndpoint) {
      error = std::string("corba.socket_dir: ") + kNoHome + ": set corba.socket_dir, or corba.endpoint";
      return false;
    }
    if (!run_dir.empty()) result.layer.socket_dir = sockets::socketDir(run_dir);
  }
  for (const Key& key : keys) {
    // The default is written into the table, so the program later finds each of its keys there,
    // and the check below covers defaults too.
    if (!result.keys.hasKey(key.name)) result.keys.setProperty(key.name, key.default_value);
    const std::string value = result.keys.getProperty(key.name);
    std::string why;
    // A key without a check takes any text.
    if (key.check && !key.check(value, why)) return bad(key.name, value, why, error);
  }
  out = std::move(result);
  return true;
}

Configuration defaultConfiguration() {
  Configuration configuration;
  std::string error;
  read(defaults(), {}, configuration, error);  // the defaults are valid; config_test says so
  return configuration;
}

// Does the full reading and drops the result, so what passes here is what read() accepts for the
// layer. A program's own keys are not checked, as none are passed.
bool validate(const Properties& config, std::string& error) {
  Configuration ignored;
  return read(config, {}, ignored, error);
}

// Each source overwrites the one before it: layer defaults, program defaults, file, environment,
// command line. With name servers in the file and in the environment, the environment's list is
// used as a whole, not merged. Unknown keys are carried along without complaint.
Properties assemble(const Properties& program_defaults, const Properties& file, const char* env_nameservers,
                    const std::vector<std::pair<std::string, std::string>>& options) {
  Properties config = defaults();
  for (const auto& entry : program_defaults.entries()) config.setProperty(entry.first, entry.second);
  for (const auto& entry : file.entries()) config.setProperty(entry.first, entry.second);
  // Set but empty is treated as not set; an empty list would fail in read().
  if (env_nameservers != nullptr && *env_nameservers != '\0') {
    config.setProperty("corba.nameservers", env_nameservers);
  }
  for (const auto& option : options) config.setProperty(option.first, option.second);
  return config;
}

// Entries are added to what `into` already holds. The message for a bad line gets the path in
// front, since parseConfigText knows only line numbers.
bool readConfigFile(const std::string& path, Properties& into, std::string& error) {
  // A directory opens and reads as nothing: an error, not an empty file.
  std::ifstream in(path);
  std::stringstream text;
  if (in && !isDirectory(path)) text << in.rdbuf();
  // Tests the input stream, not `text`: copying an empty file marks `text` as failed, yet an empty
  // file is valid and sets nothing.
  if (!in || isDirectory(path) || in.bad()) {
    error = "cannot read the configuration file " + path;
    return false;
  }
  std::string why;
  if (!parseConfigText(text.str(), into, why)) {
    error = path + ": " + why;
    return false;
  }
  return true;
}

// Builds the search order from its arguments alone, without touching the disk or the environment.
// The user's directory adds one place at most: XDG_CONFIG_HOME when absolute, else .config under
// an absolute home, else none.
std::vector<std::string> configPlaces(const std::string& working_dir, const char* xdg_config_home, const char* home,
                                      const std::string& system_dir) {
  std::vector<std::string> places;
  places.push_back(working_dir == "." ? "rtc.conf" : working_dir + "/rtc.conf");
  // A relative XDG_CONFIG_HOME is to be ignored, as an empty one.
  if (xdg_config_home != nullptr && xdg_config_home[0] == '/') {
    places.push_back(std::string(xdg_config_home) + "/guidance/rtc.conf");
  } else if (home != nullptr && home[0] == '/') {
    places.push_back(std::string(home) + "/.config/guidance/rtc.conf");
  }
  places.push_back(system_dir + "/rtc.conf");
  return places;
}

// The first place that exists wins and the others are not read, so files are not merged. Existing
// is enough: a file that cannot be read is still chosen, and readConfigFile then reports it.
std::string findConfigFile(const std::vector<std::string>& places) {
  for (const std::string& place : places) {
    if (fileExists(place)) return place;
  }
  return "";
}

// The whole path from command line to settings: choose the file, parse it, layer the sources, read
// them into `out`. No file at all is fine and leaves the other sources; a file that was named or
// found must be readable. `out` changes on success only.
bool load(const CommandLine& command_line, const char* env_nameservers, Configuration& out, std::string& error,
          const Properties& program_defaults, const std::vector<Key>& keys) {
  std::string path = command_line.config_file;
  if (path.empty()) path = findConfigFile(configPlaces(".", std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")));
  Properties file;
  if (!path.empty() && !readConfigFile(path, file, error)) return false;
  if (read(assemble(program_defaults, file, env_nameservers, command_line.options), keys, out, error)) return true;
  // The file may be one the user did not name: say which was read.
  if (!path.empty()) error += " (configuration file " + path + ")";
  return false;
}

namespace {

// "  name" padded to the column where its explanation starts.
std::string column(const std::string& name) {
  std::string line = "  " + name;
  // Pads to 32 columns. A longer name still gets one blank: "
  // dataport.shared_memory.max_ring_size" has 38 characters and becomes 39.
  line.resize(std::max<std::size_t>(32, line.size() + 1), ' ');
  return line;
}

}  // namespace

// Builds the help from the key table and the program's own description, so a layer key shows up
// here as soon as its entry has a help text. Empty parts of `info` drop their section, heading
// included.
std::string usage(const std::string& program, const ProgramInfo& info) {
  std::string text = "usage: " + program + " [-f FILE] [-o key:value]... [-ORBoption value]... [-h] [--version]\n";
  if (!info.summary.empty()) text += "\n" + info.summary + "\n";
  if (!info.ports.empty()) {
    text += "\nports (name, direction, record type):\n";
    for (const PortInfo& port : info.ports) {
      std::string line = "  " + port.name;
      // Each column is padded from the start of the line, at 14, 19 and 32, and an overlong entry
      // pushes the rest right by one blank: "  in" is filled to 14, and "in" after it makes 16,
      // filled to 19.
      line.resize(std::max<std::size_t>(14, line.size() + 1), ' ');
      line += port.direction;
      line.resize(line.size() < 19 ? 19 : line.size() + 1, ' ');
      line += port.type;
      line.resize(std::max<std::size_t>(32, line.size() + 1), ' ');
      text += line + port.what + "\n";
    }
  }
  text +=
      "\noptions:\n"
      "  -f FILE         read the configuration from FILE (default: the first rtc.conf there is in the\n"
      "                  working directory, $XDG_CONFIG_HOME/guidance (~/.config/guidance), /etc/guidance)\n"
      "  -o key:value    set one configuration key; may be repeated; wins over the file\n"
      "  -ORBxxx value   passed to omniORB\n"
      "  -h, --help      print this help and exit\n"
      "  --version       print the version and exit\n"
      "\nkeys (default):\n";
  for (const LayerKey& key : layerKeys()) {
    if (key.help == nullptr) continue;
    std::string line = column(key.name) + key.help;
    // A program's own default is the one it runs with.
    const std::string shown = info.defaults.hasKey(key.name) ? info.defaults.getProperty(key.name)
                              : key.help_default != nullptr  ? key.help_default
                                                             : key.default_value;
    // A default that shows as empty gets no brackets at all, unlike the program's keys below,
    // which print "(none)".
    if (!shown.empty()) line += " (" + shown + ")";
    text += line + "\n";
  }
  if (!info.keys.empty()) {
    text += "\nkeys of " + program + " (default):\n";
    for (const Key& key : info.keys) {
      text += column(key.name) + (key.default_value.empty() ? "(none)" : "(" + key.default_value + ")") + "\n";
    }
  }
  return text;
}

}  // namespace config
}  // namespace RTC
