// The layer's command line and configuration, as pure functions: the
// manager, rtc-manager, rtc-ctl and navsys read them the same way. They live
// in the library rtc_config, which needs no broker and no component runtime.
#ifndef RTC_CONFIG_H
#define RTC_CONFIG_H

#include <rtc/Properties.h>

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace RTC {
namespace config {

struct CommandLine {
  std::string config_file;                                   // -f FILE
  std::vector<std::pair<std::string, std::string>> options;  // -o key:value, in order
  std::vector<std::string> orb_args;                         // -ORBxxx value, as given
  std::vector<std::string> rest;                             // arguments after "--" or not options
  bool help = false;                                         // -h, --help
  bool version = false;                                      // --version
};

// Reads the layer's options from args (without the program name). With
// allow_rest, non-option words are kept in `rest` (for a tool's own
// commands), and so is every word after the first of them but -h and
// --help; otherwise they are errors. False with a message on error.
bool parseCommandLine(const std::vector<std::string>& args, CommandLine& out, std::string& error,
                      bool allow_rest = false);

// "key:value" (first colon) into its parts; false when there is no colon or
// the key is empty.
bool parseKeyValue(const std::string& text, std::string& key, std::string& value);

// Text of a configuration file: "key: value" or "key = value" per line, '#'
// starts a comment, blank lines ignored. Later lines win. False with the
// line number in the message on a malformed line.
bool parseConfigText(const std::string& text, Properties& into, std::string& error);

// The whole file at path into `into`; false with a message naming the file
// when it cannot be read or a line is malformed.
bool readConfigFile(const std::string& path, Properties& into, std::string& error);

struct NameServer {
  std::string host;
  int port = 0;
  bool ssl = false;    // reached over the SSL transport
  std::string socket;  // reached through this Unix socket (host and port unused)
};
// "host:port" list separated by commas; a missing port is 2809; "ssl:host:port"
// names a name server reached over SSL; "unix:PATH" one on this host by its
// socket's absolute path, or by its socket directory (the socket "names" in it).
bool parseNameServers(const std::string& text, std::vector<NameServer>& out, std::string& error);
// A name server as the list writes it ("host:port", "ssl:host:port", "unix:/path/names").
std::string addressText(const NameServer& server);
// The reference of its naming service, for the broker.
std::string corbaloc(const NameServer& server);
// A positive, finite number of cycles per second.
bool parseRate(const std::string& text, double& hz, std::string& error);
// The rates an execution context runs at: a period of 1000 s down to 100 us.
constexpr double kMinRate = 0.001;
constexpr double kMaxRate = 10000;
// True when hz is within kMinRate..kMaxRate; else false with the range as
// the reason. NaN and infinities are outside.
bool checkRate(double hz, std::string& why);
// yes/no, true/false, on/off, 1/0.
bool parseBool(const std::string& text, bool& value);
// Comma-separated words, trimmed; empty words dropped.
std::vector<std::string> splitList(const std::string& text);

enum class LogLevel { Error, Warn, Info, Debug };
// "error", "warn" (or "warning"), "info", "debug"; false for anything else.
bool parseLogLevel(const std::string& text, LogLevel& level);

// The files of the SSL transport, all empty when it is not used: the
// authority's certificate, the host's certificate followed by its encrypted
// key, and a file (the user's alone) holding the key's password.
struct SslFiles {
  std::string ca_file;            // corba.ssl.ca_file
  std::string key_file;           // corba.ssl.key_file
  std::string key_password_file;  // corba.ssl.key_password_file
  bool used() const { return !key_file.empty(); }
};
// The endpoint that means "a Unix socket of this process's own in the
// socket directory": the default of corba.endpoint.
extern const char kLocalEndpoint[];

// The layer's keys, read and checked. Made only by read() and load(), from
// the one table of keys and defaults in config.cpp.
struct LayerSettings {
  std::vector<NameServer> nameservers;  // corba.nameservers
  std::string endpoint;                 // corba.endpoint
  std::string socket_dir;               // corba.socket_dir, or where it is by default
  unsigned peer_connections{};          // corba.peer_connections, per process of this host
  bool naming_required{};               // naming.required
  unsigned ping_timeout_ms{};           // naming.ping_timeout
  double check_interval{};              // naming.check_interval, seconds
  double rate{};                        // exec_cxt.periodic.rate, cycles per second
  bool data_driven{};                   // exec_cxt.type: data_driven (or periodic)
  std::vector<std::string> wait_on;     // exec_cxt.wait_on: in-ports as rtc-ctl names them; none: all
  unsigned spin_us{};                   // exec_cxt.spin, microseconds a wait looks before it sleeps
  bool queue_read{};                    // dataport.read: queue (or newest)
  // dataport.read.PORT: the port as rtc-ctl names it, and whether it reads a queue.
  std::vector<std::pair<std::string, bool>> port_reads;
  std::size_t queue_length{};          // dataport.queue_length
  std::size_t max_connections{};       // dataport.max_connections, per port
  unsigned call_timeout_ms{};          // dataport.call_timeout
  bool oneway{};                       // dataport.oneway
  bool shared_memory{};                // dataport.interface_type: shared_memory (or corba_cdr)
  std::size_t slot_size{};             // dataport.shared_memory.slot_size, bytes
  std::size_t max_ring_size{};         // dataport.shared_memory.max_ring_size, bytes
  std::vector<std::string> load_path;  // manager.modules.load_path
  std::vector<std::string> preload;    // manager.modules.preload
  std::vector<std::string> precreate;  // manager.components.precreate
  std::string manager_name;            // manager.name
  bool bind_manager{};                 // manager.bind_manager
  bool shutdown_on_last_exit{};        // manager.shutdown_on_last_exit
  double grace_time{};                 // manager.grace_time, seconds
  LogLevel log_level{};                // logger.log_level
  SslFiles ssl;                        // corba.ssl.*
};

// A key a program reads beside the layer's own (a component's setting): its
// default, and its check, which gives the reason (the accepted values) when a
// value is bad. No check accepts every value.
struct Key {
  std::string name;
  std::string default_value;
  std::function<bool(const std::string& value, std::string& why)> check;
};

// Typed readers of a key's value, shared by the layer's keys and programs'
// own: each reads `value` into `out`, or gives the reason it cannot.
// readFlag: parseBool's words ("expected yes or no").
bool readFlag(const std::string& value, bool& out, std::string& why);
// A whole number from 1 to `most` ("expected a whole number from 1 to MOST").
bool readNumber(const std::string& value, long most, long& out, std::string& why);
// A positive number of seconds, at most a day.
bool readSeconds(const std::string& value, double& out, std::string& why);

// One word of a choice and what it stands for.
template <class T>
struct Choice {
  const char* word;
  T value;
};
// "expected a, b or c" for the words of a choice.
std::string expectedOneOf(const std::vector<const char*>& words);
// One of the words of `choices`; the reason lists them all.
template <class T, std::size_t N>
bool readChoice(const std::string& value, const Choice<T> (&choices)[N], T& out, std::string& why) {
  std::vector<const char*> words;
  for (const Choice<T>& choice : choices) {
    if (value == choice.word) return out = choice.value, true;
    words.push_back(choice.word);
  }
  why = expectedOneOf(words);
  return false;
}

// A program's key whose check is a typed reader (the program reads the value
// again where it uses it).
template <class T>
Key keyReadBy(std::string name, std::string default_value, bool (*reader)(const std::string&, T&, std::string&)) {
  return {std::move(name), std::move(default_value), [reader](const std::string& value, std::string& why) {
            T ignored{};
            return reader(value, ignored, why);
          }};
}
// A program's yes-or-no key.
Key flagKey(std::string name, std::string default_value);

// A data port as a program's help lists it.
struct PortInfo {
  std::string name;
  std::string direction;  // "in" or "out"
  std::string type;       // the record type, as the port's profile names it
  std::string what;       // what goes through it
};

// What a program of the layer is, beyond the layer's own options: its help
// says what it does, its ports and its keys.
struct ProgramInfo {
  std::string summary;          // what the program does
  std::vector<PortInfo> ports;  // its component's ports
  std::vector<Key> keys;        // keys of its own, read and checked beside the layer's
  Properties defaults;          // its own defaults, under the file and -o
};

// A configuration as a program of the layer sees it.
struct Configuration {
  LayerSettings layer;  // the layer's keys, checked
  Properties keys;      // every key with its value: the layer's, the program's and any other
};

// Every key the layer knows, with its default.
Properties defaults();
// The layer's defaults alone, read.
Configuration defaultConfiguration();

// Reads and checks the layer's keys in `assembled` and the program's own
// `keys` (missing ones take their defaults). False with a message naming
// the key and the bad value.
bool read(const Properties& assembled, const std::vector<Key>& keys, Configuration& out, std::string& error);
// read() for the layer's keys alone, keeping only the verdict.
bool validate(const Properties& config, std::string& error);

// defaults, then a program's own defaults, then the file's entries, then
// RTC_NAMESERVERS (may be null), then the -o options.
Properties assemble(const Properties& program_defaults, const Properties& file, const char* env_nameservers,
                    const std::vector<std::pair<std::string, std::string>>& options);

// Where rtc.conf is looked for when -f names no file, in this order: the
// working directory, $XDG_CONFIG_HOME/guidance (when that is an absolute
// path, else ~/.config/guidance), system_dir. The first file there is read,
// and only that one.
std::vector<std::string> configPlaces(const std::string& working_dir, const char* xdg_config_home, const char* home,
                                      const std::string& system_dir = "/etc/guidance");
// The first of the places where a file is; empty when there is none.
std::string findConfigFile(const std::vector<std::string>& places);

// Reads the file named by -f, else the first rtc.conf of configPlaces, and
// assembles and reads the configuration. False with a message on any error.
bool load(const CommandLine& command_line, const char* env_nameservers, Configuration& out, std::string& error,
          const Properties& program_defaults = Properties(), const std::vector<Key>& keys = {});

// The text -h prints; with a program's information, what it does, its
// ports and its own keys too.
std::string usage(const std::string& program, const ProgramInfo& info = {});

}  // namespace config
}  // namespace RTC

#endif
