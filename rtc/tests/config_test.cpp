// Properties, the command line and the configuration: pure functions.
#include <rtc/Config.h>
#include <rtc/detail/sockets.h>
#include <rtc/Properties.h>
#include <rtc/detail/transport.h>
#include <support/temp_dir.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <tuple>
#include <sys/stat.h>

namespace {

using RTC::config::CommandLine;

// A table alternates keys and values. In the first one the empty key stops the reading, so
// "ignored" never becomes a key and both tables give the same two entries. A null pointer in place
// of a table gives no entries at all.
TEST(Properties, TableEndsAtANullOrAnEmptyKey) {
  const char* const with_empty[] = {"implementation_id", "GPS", "type_name", "GPS", "", "ignored", nullptr};
  const char* const with_null[] = {"implementation_id", "GPS", "type_name", "GPS", nullptr};
  for (const char* const* table : {with_empty, with_null}) {
    RTC::Properties p(table);
    ASSERT_EQ(p.entries().size(), 2u);
    EXPECT_EQ(p.entries()[0].first, "implementation_id");
    EXPECT_EQ(p.getProperty("type_name"), "GPS");
    EXPECT_FALSE(p.hasKey("ignored"));
  }
  RTC::Properties none(nullptr);
  EXPECT_TRUE(none.entries().empty());
}

// Setting "b" a second time replaces its value where it stands: the entries stay b, a, with b now
// "3". The fallback is returned only for a key that is not there.
TEST(Properties, KeepsFirstOrderAndLaterValues) {
  RTC::Properties p;
  p.setProperty("b", "1");
  p.setProperty("a", "2");
  p.setProperty("b", "3");
  ASSERT_EQ(p.entries().size(), 2u);
  EXPECT_EQ(p.entries()[0].first, "b");
  EXPECT_EQ(p.getProperty("b"), "3");
  EXPECT_EQ(p.getProperty("missing", "fallback"), "fallback");
  EXPECT_TRUE(p.hasKey("a"));
}

// For command lines that must be accepted: a refusal fails the calling test with the parser's own
// message, but the test goes on with whatever was filled in. With allow_rest, words that are not
// the layer's own land in rest instead of being errors.
CommandLine parse(const std::vector<std::string>& args, std::string& error, bool allow_rest = false) {
  CommandLine out;
  EXPECT_TRUE(RTC::config::parseCommandLine(args, out, error, allow_rest)) << error;
  return out;
}

TEST(CommandLine, LayerOptions) {
  std::string error;
  // The broker's -ORB options are taken with the word after them and passed on unchanged and in
  // order, even with an -o in between. The colons of "giop:tcp::" are therefore not split as those
  // of an -o word are.
  CommandLine cl = parse({"-f", "my.conf", "-o", "exec_cxt.periodic.rate:5", "-ORBtraceLevel", "10", "-o",
                          "corba.nameservers:h:1234", "-ORBendPoint", "giop:tcp::"},
                         error);
  EXPECT_EQ(cl.config_file, "my.conf");
  ASSERT_EQ(cl.options.size(), 2u);
  EXPECT_EQ(cl.options[0].first, "exec_cxt.periodic.rate");
  EXPECT_EQ(cl.options[1].second, "h:1234");  // split at the first colon only
  EXPECT_EQ(cl.orb_args, (std::vector<std::string>{"-ORBtraceLevel", "10", "-ORBendPoint", "giop:tcp::"}));
  EXPECT_FALSE(cl.help);
  EXPECT_TRUE(parse({"-h"}, error).help);
}

// Each row holds a faulty line and a part of the message it must give. A missing word and an empty
// one after -f are told apart, and ":x" fails because its key is empty. "extra" is a mistake only
// because allow_rest is left false here.
TEST(CommandLine, MistakesAreErrorsThatSayWhat) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--verbose"}, "unknown option '--verbose'"},
      {{"extra"}, "unknown option 'extra'"},
      {{"-f"}, "-f needs a file name"},
      {{"-f", ""}, "-f needs a file name, not an empty word"},
      {{"-o"}, "-o needs key:value"},
      {{"-o", "novalue"}, "key:value, not 'novalue'"},
      {{"-o", ":x"}, "key:value"},
      {{"-ORBtraceLevel"}, "-ORBtraceLevel needs a value"},
  };
  for (const auto& c : cases) {
    CommandLine out;
    std::string error;
    EXPECT_FALSE(RTC::config::parseCommandLine(c.args, out, error)) << c.says;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

TEST(CommandLine, AToolKeepsItsOwnWords) {
  std::string error;
  // The first word that is not an option of the layer ends the layer's part. From "deactivate" on
  // everything goes to rest, "--wait" included, which would be an unknown option before it.
  CommandLine cl = parse({"-o", "a:b", "deactivate", "--wait", "Waycalc0"}, error, true);
  EXPECT_EQ(cl.rest, (std::vector<std::string>{"deactivate", "--wait", "Waycalc0"}));
  EXPECT_EQ(cl.options.size(), 1u);
  // The layer's options go before the command: after it, -o is the command's.
  cl = parse({"record", "Fixreplay0:out", "-o", "fixes.rec", "-f", "x", "-ORBtraceLevel"}, error, true);
  // -ORBtraceLevel without a value is no mistake here, since words behind the command are handed
  // over unread.
  EXPECT_EQ(cl.rest,
            (std::vector<std::string>{"record", "Fixreplay0:out", "-o", "fixes.rec", "-f", "x", "-ORBtraceLevel"}));
  EXPECT_TRUE(cl.options.empty());
  EXPECT_TRUE(cl.config_file.empty());
  // -h is the exception: it is seen behind the command too, where -o and -f are not.
  EXPECT_TRUE(parse({"record", "-h"}, error, true).help);
}

// Either ':' or '=' parts key from value. Blanks around both, a comment behind the value and the
// carriage return of a "\r\n" ending are dropped, and the colon inside "host:2809" stays in the
// value.
TEST(ConfigText, KeysValuesCommentsAndBadLines) {
  RTC::Properties p;
  std::string error;
  ASSERT_TRUE(
      RTC::config::parseConfigText("# comment\n\ncorba.nameservers: host:2809  # trailing\n"
                                   "exec_cxt.periodic.rate = 20\r\n  logger.log_level:debug\n",
                                   p, error))
      << error;
  EXPECT_EQ(p.getProperty("corba.nameservers"), "host:2809");
  EXPECT_EQ(p.getProperty("exec_cxt.periodic.rate"), "20");
  EXPECT_EQ(p.getProperty("logger.log_level"), "debug");
  // Three ways to be wrong: a line without a separator, an empty key, and a key with a blank in
  // it. A good first line does not save the text, and the message has to name a line.
  for (const char* bad : {"ok: 1\njust words\n", ": value\n", "two words: x\n"}) {
    RTC::Properties q;
    EXPECT_FALSE(RTC::config::parseConfigText(bad, q, error)) << bad;
    EXPECT_NE(error.find("line "), std::string::npos) << error;
  }
}

TEST(NameServers, ListsAndMalformedLists) {
  std::vector<RTC::config::NameServer> servers;
  std::string error;
  // Blanks after a comma are allowed, and an entry without a port gets 2809, the usual port of a
  // CORBA name service.
  ASSERT_TRUE(RTC::config::parseNameServers("localhost:2809, 10.0.0.2:3000,other", servers, error)) << error;
  ASSERT_EQ(servers.size(), 3u);
  EXPECT_EQ(servers[1].host, "10.0.0.2");
  EXPECT_EQ(servers[1].port, 3000);
  EXPECT_EQ(servers[2].port, 2809);
  // The slash and kMaxPath letters make a path of kMaxPath + 1 characters, one more than the
  // constant.
  const std::string too_long = "unix:/" + std::string(RTC::sockets::kMaxPath, 'x');
  // Ports 0 and 65536 lie just outside 1 to 65535, "12x" has text after its number, and "a:1,,b:2"
  // has an empty entry. The list must hold one type for its element type to be deduced, so the one
  // std::string goes in as c_str().
  for (const std::string bad : {"", "host:", "host:0", "host:65536", "host:12x", ":2809", "a:1,,b:2", "a b:1",
                                "unix:", "unix:relative/names", too_long.c_str()}) {
    EXPECT_FALSE(RTC::config::parseNameServers(bad, servers, error)) << bad;
    EXPECT_NE(error.find("bad name server"), std::string::npos) << error;
  }
}

TEST(NameServers, UnixSocketsByPathOrDirectoryBesideTcp) {
  // The process id in the name keeps test runs side by side from using the same directory.
  const std::string dir = ::testing::TempDir() + "config_test_sockets." + std::to_string(getpid());
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  std::vector<RTC::config::NameServer> servers;
  std::string error;
  // Three forms in one list: a socket's full path, a directory that really exists, and a TCP
  // address. The directory becomes dir + "/names", and that full path is what addressText gives
  // back, not the text as written.
  ASSERT_TRUE(RTC::config::parseNameServers("unix:/run/x/names, unix:" + dir + "/, base:3000", servers, error))
      << error;
  ASSERT_EQ(servers.size(), 3u);
  EXPECT_EQ(servers[0].socket, "/run/x/names");
  EXPECT_EQ(servers[1].socket, dir + "/names");  // a socket directory stands for its name server
  EXPECT_EQ(RTC::config::corbaloc(servers[0]), "corbaloc:omniunix:/run/x/names:/NameService");
  EXPECT_EQ(RTC::config::addressText(servers[1]), "unix:" + dir + "/names");
  EXPECT_EQ(RTC::config::corbaloc(servers[2]), "corbaloc::base:3000/NameService");
  // rmdir removes only an empty directory, which this one still is: parsing makes no socket in it.
  rmdir(dir.c_str());
}

// Three sources of the socket directory are tried in turn: the default name server's own folder,
// the folder of the first socket in a given list, and an explicit corba.socket_dir, which wins
// over the other two.
TEST(NameServers, TheDefaultIsTheDefaultSystemsSocketAndProgramsListenBesideTheFirst) {
  RTC::config::Configuration c = RTC::config::defaultConfiguration();
  ASSERT_EQ(c.layer.nameservers.size(), 1u);
  EXPECT_EQ(c.layer.nameservers[0].socket, RTC::sockets::defaultRunDir() + "/sockets/names");
  EXPECT_EQ(c.layer.endpoint, RTC::config::kLocalEndpoint);
  EXPECT_EQ(c.layer.socket_dir, RTC::sockets::defaultRunDir() + "/sockets");
  RTC::Properties given = RTC::config::defaults();
  // The TCP server in front has no folder to offer, so /r/one comes from the second entry. The
  // third, /r/two, is not used.
  given.setProperty("corba.nameservers", "base:2809,unix:/r/one/names,unix:/r/two/names");
  std::string error;
  ASSERT_TRUE(RTC::config::read(given, {}, c, error)) << error;
  EXPECT_EQ(c.layer.socket_dir, "/r/one");
  given.setProperty("corba.socket_dir", "/r/mine");
  ASSERT_TRUE(RTC::config::read(given, {}, c, error)) << error;
  EXPECT_EQ(c.layer.socket_dir, "/r/mine");
  // Socket paths that do not start at the root are refused, in the endpoint and in the directory
  // key alike. Each row spoils a fresh copy of the good settings, so the key named in the error
  // can only be the one just set.
  for (const auto& [key, value] : {std::pair<const char*, const char*>{"corba.endpoint", "giop:unix:relative"},
                                   {"corba.endpoint", "giop:unix:x/y"},
                                   {"corba.socket_dir", "relative"}}) {
    RTC::Properties bad = given;
    bad.setProperty(key, value);
    EXPECT_FALSE(RTC::config::read(bad, {}, c, error)) << value;
    EXPECT_NE(error.find(key), std::string::npos) << error;
  }
}

TEST(Values, RatesAndFlags) {
  double hz = 0;
  std::string error;
  EXPECT_TRUE(RTC::config::parseRate("0.5", hz, error));
  EXPECT_EQ(hz, 0.5);
  // Some of these are numbers to the usual C conversion and need a check of their own: "nan" and
  // "inf" convert, and 1e999 exceeds what a double can hold. "5Hz" starts well but has text left
  // over.
  for (const char* bad : {"0", "-1", "abc", "", "1e999", "nan", "inf", "5Hz"}) {
    EXPECT_FALSE(RTC::config::parseRate(bad, hz, error)) << bad;
  }
  bool flag = false;
  // The two halves check different things: that the word is known, and that the flag got its
  // value. Testing the result alone would let "off" be read as true.
  EXPECT_TRUE(RTC::config::parseBool("yes", flag) && flag);
  EXPECT_TRUE(RTC::config::parseBool("off", flag) && !flag);
  EXPECT_FALSE(RTC::config::parseBool("maybe", flag));
  // Items are trimmed and empty ones dropped: of the four parts " a.so", " ", "b " and "" two
  // remain.
  EXPECT_EQ(RTC::config::splitList(" a.so, ,b ,"), (std::vector<std::string>{"a.so", "b"}));
}

// The typed readers programs build their own keys from: a choice's reason
// names each of its words.
TEST(Values, AChoiceSaysItsWordsAndAProgramsKeyChecksWithAReader) {
  enum class Colour { Red, Green, Blue };
  const RTC::config::Choice<Colour> three[] = {{"red", Colour::Red}, {"green", Colour::Green}, {"blue", Colour::Blue}};
  const RTC::config::Choice<Colour> one[] = {{"red", Colour::Red}};
  Colour colour = Colour::Red;
  std::string why;
  EXPECT_TRUE(RTC::config::readChoice("blue", three, colour, why));
  EXPECT_EQ(colour, Colour::Blue);
  // Words are matched letter for letter, so a capital makes "Blue" unknown. The reason is put
  // together from the table, with commas between the words and "or" before the last; a table of
  // one word gives that word alone.
  EXPECT_FALSE(RTC::config::readChoice("Blue", three, colour, why));
  EXPECT_EQ(why, "expected red, green or blue");
  EXPECT_FALSE(RTC::config::readChoice("", one, colour, why));
  EXPECT_EQ(why, "expected red");
  long count = 0;
  // The 5 is the upper bound and the lower one is 1, as the reason shows, so 0 falls just below
  // the range.
  EXPECT_FALSE(RTC::config::readNumber("0", 5, count, why));
  EXPECT_EQ(why, "expected a whole number from 1 to 5");
  // The check of a flag key takes every word that parseBool does of those tried here: "off"
  // passes, though the reason speaks only of yes and no.
  const RTC::config::Key flag = RTC::config::flagKey("x.on", "yes");
  EXPECT_TRUE(flag.check("off", why));
  EXPECT_FALSE(flag.check("maybe", why));
  EXPECT_EQ(why, "expected yes or no");
}

// Each key shows one step of the order. The rate is 7 in the program and 3 in the file, and 3
// wins; the log level is set by the program alone and stays "warn"; the endpoint is set by neither
// and falls to the layer's default.
TEST(Config, PrecedenceDefaultFileEnvironmentOption) {
  RTC::Properties file;
  file.setProperty("corba.nameservers", "file:1");
  file.setProperty("exec_cxt.periodic.rate", "3");
  RTC::Properties program;
  program.setProperty("exec_cxt.periodic.rate", "7");
  program.setProperty("logger.log_level", "warn");
  auto only_file = RTC::config::assemble(program, file, nullptr, {});
  EXPECT_EQ(only_file.getProperty("corba.nameservers"), "file:1");
  EXPECT_EQ(only_file.getProperty("exec_cxt.periodic.rate"), "3");  // the file beats a program default
  EXPECT_EQ(only_file.getProperty("logger.log_level"), "warn");
  EXPECT_EQ(only_file.getProperty("corba.endpoint"), "giop:unix:");
  // The third argument is the environment's text for one key, corba.nameservers. It beats the
  // file's "file:1" and is in turn beaten by the option's "opt:3".
  auto env = RTC::config::assemble({}, file, "env:2", {});
  EXPECT_EQ(env.getProperty("corba.nameservers"), "env:2");
  auto option = RTC::config::assemble({}, file, "env:2", {{"corba.nameservers", "opt:3"}});
  EXPECT_EQ(option.getProperty("corba.nameservers"), "opt:3");
}

TEST(Config, ValidationNamesTheKeyAndTheValue) {
  struct Case {
    const char* key;
    const char* value;
  } cases[] = {
      {"exec_cxt.periodic.rate", "0"},
      {"exec_cxt.periodic.rate", "fast"},
      {"logger.log_level", "loud"},
      {"corba.nameservers", "host:port"},
      {"corba.endpoint", "tcp:1.2.3.4"},
      {"dataport.queue_length", "0"},
      {"naming.required", "perhaps"},
      {"manager.name", "a/b"},
      {"exec_cxt.periodic.rate", "1e10"},
      {"exec_cxt.periodic.rate", "0.0009"},
      {"exec_cxt.periodic.rate", "nan"},
      {"exec_cxt.periodic.rate", "inf"},
      {"dataport.max_connections", "0"},
      {"dataport.max_connections", "many"},
      {"dataport.interface_type", "tcp"},
      {"dataport.shared_memory.slot_size", "0"},
      {"dataport.shared_memory.slot_size", "1048577"},
      {"exec_cxt.type", "eager"},
      {"exec_cxt.spin", "1001"},
      {"exec_cxt.spin", "-1"},
      {"dataport.read", "oldest"},
      {"dataport.read.in", "all"},
  };
  std::string error;
  // The defaults have to pass on their own first. Each case below changes one key of them, so a
  // refusal can be put down to that key.
  ASSERT_TRUE(RTC::config::validate(RTC::config::defaults(), error)) << error;
  // The rows mix text of the wrong kind with numbers out of range, such as the spin of 1001 or a
  // slot size of 1048577, which is 2^20 + 1. The message must contain the key, since a user sees
  // no more of where the value came from.
  for (const auto& c : cases) {
    RTC::Properties p = RTC::config::defaults();
    p.setProperty(c.key, c.value);
    EXPECT_FALSE(RTC::config::validate(p, error)) << c.key;
    EXPECT_NE(error.find(c.key), std::string::npos) << error;
  }
}

TEST(Config, LoadReadsTheNamedFileOrSaysItCannot) {
  std::string path = ::testing::TempDir() + "rtc_config_test.conf";
  {
    // The block ends the stream's life, which flushes and closes the file before load opens it.
    std::ofstream out(path);
    out << "exec_cxt.periodic.rate: 4\n";
  }
  CommandLine cl;
  cl.config_file = path;
  RTC::config::Configuration config;
  std::string error;
  ASSERT_TRUE(RTC::config::load(cl, nullptr, config, error)) << error;
  // The same value is checked twice: as text among the keys and as a number in the layer's
  // settings.
  EXPECT_EQ(config.keys.getProperty("exec_cxt.periodic.rate"), "4");
  EXPECT_EQ(config.layer.rate, 4);
  {
    // Opening the file again empties it first, so it holds only the bad rate and not both lines.
    std::ofstream out(path);
    out << "exec_cxt.periodic.rate: -4\n";
  }
  // The file can be read but its value cannot be used, so the error names the key. Once the file
  // is removed, the same call fails earlier and names the path instead.
  EXPECT_FALSE(RTC::config::load(cl, nullptr, config, error));
  EXPECT_NE(error.find("exec_cxt.periodic.rate"), std::string::npos) << error;
  std::remove(path.c_str());
  EXPECT_FALSE(RTC::config::load(cl, nullptr, config, error));
  EXPECT_NE(error.find("cannot read the configuration file " + path), std::string::npos) << error;
}

TEST(Config, ADirectoryIsNoConfigurationFile) {
  // It opens and reads as nothing; taken as an empty file it went unnoticed.
  CommandLine cl;
  cl.config_file = ::testing::TempDir();
  RTC::config::Configuration config;
  std::string error;
  EXPECT_FALSE(RTC::config::load(cl, nullptr, config, error));
  EXPECT_NE(error.find("cannot read the configuration file " + cl.config_file), std::string::npos) << error;
}

// Text turns into typed settings here: 0.5 seconds become 500 milliseconds, "warning" becomes the
// level Warn, and the preload list loses its blanks. gps.anything means nothing to the layer, yet
// it must survive in keys, where a program looks for its own.
TEST(Config, ReadGivesTheLayerSettingsAndKeepsEveryKey) {
  RTC::Properties given = RTC::config::defaults();
  given.setProperty("corba.nameservers", "a:1,b");
  given.setProperty("dataport.queue_length", "8");
  given.setProperty("dataport.call_timeout", "0.5");
  given.setProperty("manager.modules.preload", "Waycalc, Trackscribe");
  given.setProperty("logger.log_level", "warning");
  given.setProperty("gps.anything", "kept");
  RTC::config::Configuration c;
  std::string error;
  ASSERT_TRUE(RTC::config::read(given, {}, c, error)) << error;
  ASSERT_EQ(c.layer.nameservers.size(), 2u);
  EXPECT_EQ(c.layer.nameservers[1].host, "b");
  EXPECT_EQ(c.layer.nameservers[1].port, 2809);
  EXPECT_EQ(c.layer.queue_length, 8u);
  EXPECT_EQ(c.layer.call_timeout_ms, 500u);
  EXPECT_EQ(c.layer.preload, (std::vector<std::string>{"Waycalc", "Trackscribe"}));
  EXPECT_EQ(c.layer.log_level, RTC::config::LogLevel::Warn);
  EXPECT_EQ(c.keys.getProperty("gps.anything"), "kept");

  // These fix the defaults as the code sees them, after conversion. A changed default changes how
  // programs run that set nothing, so it should fail here first.
  const RTC::config::Configuration d = RTC::config::defaultConfiguration();
  EXPECT_EQ(d.layer.rate, 10);
  EXPECT_EQ(d.layer.ping_timeout_ms, 1000u);
  EXPECT_TRUE(d.layer.naming_required);
  EXPECT_FALSE(d.layer.bind_manager);
  EXPECT_TRUE(d.layer.load_path.empty());  // the installed module folder alone
}

// How records reach the code: the context's kind, what it waits on, the
// reads of all in-ports and of one, each read from its key.
TEST(Config, TheKeysOfDataDrivenCyclesAndQueueReads) {
  // With no keys given a context is periodic, nothing is waited on, and in-ports are read for the
  // newest record rather than as a queue.
  const RTC::config::Configuration d = RTC::config::defaultConfiguration();
  EXPECT_FALSE(d.layer.data_driven);
  EXPECT_FALSE(d.layer.queue_read);
  EXPECT_TRUE(d.layer.wait_on.empty());
  EXPECT_TRUE(d.layer.port_reads.empty());
  EXPECT_EQ(d.layer.spin_us, 0u);
  EXPECT_FALSE(RTC::config::defaults().hasKey("dataport.read.PORT")) << "a key per port has no default";

  RTC::Properties given = RTC::config::defaults();
  // A port is named by its name or by "#" and its number. Reads set for one port are kept as pairs
  // whose flag is true for queue, so gps gives false and #3 gives true. The general "queue" leaves
  // the entry of gps as it is.
  for (const auto& [key, value] : std::vector<std::pair<const char*, const char*>>{{"exec_cxt.type", "data_driven"},
                                                                                   {"exec_cxt.wait_on", "in, #2"},
                                                                                   {"exec_cxt.spin", "20"},
                                                                                   {"dataport.read", "queue"},
                                                                                   {"dataport.read.gps", "newest"},
                                                                                   {"dataport.read.#3", "queue"}})
    given.setProperty(key, value);
  RTC::config::Configuration c;
  std::string error;
  ASSERT_TRUE(RTC::config::read(given, {}, c, error)) << error;
  EXPECT_TRUE(c.layer.data_driven);
  EXPECT_EQ(c.layer.wait_on, (std::vector<std::string>{"in", "#2"}));
  EXPECT_EQ(c.layer.spin_us, 20u);
  EXPECT_TRUE(c.layer.queue_read);
  EXPECT_EQ(c.layer.port_reads, (std::vector<std::pair<std::string, bool>>{{"gps", false}, {"#3", true}}));

  // "all" is not one of the two words. The error names the port's own key, not dataport.read, and
  // the settings read before do not hide it.
  given.setProperty("dataport.read.gps", "all");
  EXPECT_FALSE(RTC::config::read(given, {}, c, error));
  EXPECT_EQ(error, "bad value 'all' of dataport.read.gps: expected newest or queue");
  const std::string help = RTC::config::usage("prog");
  // The blank after "dataport.read " matters: without it the row of dataport.read.PORT would match
  // as well, and a missing row for the general key would go unnoticed.
  for (const char* key : {"exec_cxt.type", "exec_cxt.wait_on", "exec_cxt.spin", "dataport.read ", "dataport.read.PORT"})
    EXPECT_NE(help.find(key), std::string::npos) << key;
}

// A program's own default of a layer key is the default its help shows.
TEST(Config, TheHelpShowsAProgramsOwnDefaultOfALayerKey) {
  // The program sets nothing but its default for exec_cxt.type. Both helps come from usage, once
  // without and once with this info, so that the two rows differ only by it.
  RTC::config::ProgramInfo info;
  info.defaults.setProperty("exec_cxt.type", "data_driven");
  const std::string line = "exec_cxt.type ";
  for (const auto& [legend, help, shown] :
       {std::tuple<const char*, std::string, const char*>{"the layer's", RTC::config::usage("prog"), "(periodic)\n"},
        {"the program's", RTC::config::usage("prog", info), "(data_driven)\n"}}) {
    SCOPED_TRACE(legend);
    // Two blanks before and one behind the key tie the search to the start of the key's own row,
    // not to a mention of it in some other text.
    const std::size_t at = help.find("  " + line);
    ASSERT_NE(at, std::string::npos) << help;
    // The row is cut with its line break included. As the expected text also ends in one, the
    // comparison below proves that the default stands last in the row.
    const std::string row = help.substr(at, help.find('\n', at) + 1 - at);
    EXPECT_EQ(row.substr(row.size() - std::string(shown).size()), shown) << row;
  }
}

TEST(Config, AProgramsOwnKeysTakeTheirDefaultAndTheirCheck) {
  const std::vector<RTC::config::Key> keys = {
      {"test.mode", "slow",
       [](const std::string& value, std::string& why) {
         // The reason is set before the test and on success too, which does no harm: the refusal
         // below is where it shows up, behind "bad value 'quick' of test.mode: ".
         why = "expected slow or fast";
         return value == "slow" || value == "fast";
       }},
      {"test.free", "x", nullptr},
  };
  RTC::config::Configuration c;
  std::string error;
  // Neither key is given, so both come out with their defaults, "slow" and "x". The null check of
  // test.free marks a key that is not checked.
  ASSERT_TRUE(RTC::config::read(RTC::config::defaults(), keys, c, error)) << error;
  EXPECT_EQ(c.keys.getProperty("test.mode"), "slow");
  EXPECT_EQ(c.keys.getProperty("test.free"), "x");
  RTC::Properties given = RTC::config::defaults();
  given.setProperty("test.mode", "quick");
  EXPECT_FALSE(RTC::config::read(given, keys, c, error));
  EXPECT_EQ(error, "bad value 'quick' of test.mode: expected slow or fast");
}

TEST(Config, TimesOutsideWhatTheBrokerTakesAreRefusedOrRoundedUp) {
  // A time-out below a millisecond became zero, which the broker reads as
  // no time-out at all; a huge one overflowed the conversion.
  RTC::Properties tiny = RTC::config::defaults();
  // These are 0.1 and 0.4 milliseconds. Rounding to the nearest would give 0 for both; rounding up
  // gives 1, the shortest time-out that is still one.
  tiny.setProperty("dataport.call_timeout", "0.0001");
  tiny.setProperty("naming.ping_timeout", "0.0004");
  RTC::config::Configuration c;
  std::string error;
  ASSERT_TRUE(RTC::config::read(tiny, {}, c, error)) << error;
  EXPECT_EQ(c.layer.call_timeout_ms, 1u);
  EXPECT_EQ(c.layer.ping_timeout_ms, 1u);
  for (const char* key :
       {"dataport.call_timeout", "naming.ping_timeout", "naming.check_interval", "manager.grace_time"}) {
    RTC::Properties huge = RTC::config::defaults();
    // 1e10 seconds are 1e13 milliseconds, far beyond 32 bits. The limit of 86400 seconds is one
    // day, or 86400000 milliseconds, which fits. All four keys share the limit and the wording of
    // the message.
    huge.setProperty(key, "1e10");
    EXPECT_FALSE(RTC::config::read(huge, {}, c, error)) << key;
    EXPECT_EQ(error,
              std::string("bad value '1e10' of ") + key + ": expected a positive number of seconds, at most 86400");
  }
}

TEST(NameServers, TheSslFormAndTheReferences) {
  std::vector<RTC::config::NameServer> servers;
  std::string error;
  // The prefix counts for its own entry only: "plain" after two SSL servers is TCP again. The port
  // may be left out as in the plain form, so "ssl:other" gets 2809.
  ASSERT_TRUE(RTC::config::parseNameServers("ssl:base:3000,ssl:other,plain", servers, error)) << error;
  ASSERT_EQ(servers.size(), 3u);
  EXPECT_TRUE(servers[0].ssl);
  EXPECT_EQ(servers[0].host, "base");
  EXPECT_EQ(servers[1].port, 2809);
  EXPECT_FALSE(servers[2].ssl);
  EXPECT_EQ(RTC::config::addressText(servers[0]), "ssl:base:3000");
  EXPECT_EQ(RTC::config::corbaloc(servers[0]), "corbaloc:ssliop:base:3000/NameService");
  EXPECT_EQ(RTC::config::corbaloc(servers[2]), "corbaloc::plain:2809/NameService");
  // Here the prefix stands with nothing behind it, with a port but no host, and with a port that
  // is no number. The message quotes the entry with its prefix, as the user wrote it.
  for (const char* bad : {"ssl:", "ssl::1", "ssl:host:x"}) {
    EXPECT_FALSE(RTC::config::parseNameServers(bad, servers, error)) << bad;
    EXPECT_NE(error.find("bad name server '" + std::string(bad) + "'"), std::string::npos) << error;
  }
}

// The three files of the SSL transport, as make-certs leaves them.
struct SslFixture {
  // Has to stay the first member: members are initialised in the order they are declared, and the
  // three below write their files into this directory.
  support::TempDir dir;
  std::string ca = dir.write("ca.pem", "certificate");
  std::string key = dir.write("host.pem", "certificate and key");
  std::string password = dir.write("host.password", "secret words\n");
  // The key and the password are refused when others may read them, so their mode is set outright
  // instead of being left to the umask. The CA certificate is no secret and gets no such
  // treatment.
  SslFixture() {
    ::chmod(key.c_str(), 0600);
    ::chmod(password.c_str(), 0600);
  }
  // Gives a new copy at each call, so a test can spoil one key without touching the next case.
  RTC::Properties keys() const {
    RTC::Properties p = RTC::config::defaults();
    p.setProperty("corba.ssl.ca_file", ca);
    p.setProperty("corba.ssl.key_file", key);
    p.setProperty("corba.ssl.key_password_file", password);
    return p;
  }
};

TEST(Config, SslKeysComeTogetherWithTheirFilesTheUsersAlone) {
  SslFixture files;
  RTC::config::Configuration c;
  std::string error;
  ASSERT_TRUE(RTC::config::read(files.keys(), {}, c, error)) << error;
  EXPECT_TRUE(c.layer.ssl.used());
  EXPECT_EQ(c.layer.ssl.key_password_file, files.password);
  EXPECT_FALSE(RTC::config::defaultConfiguration().layer.ssl.used());

  // Each row spoils one of the three settings and leaves two good. An emptied key counts as not
  // given, which breaks the rule that the three come together; a directory exists but is no file
  // to read.
  struct Case {
    const char* key;
    std::string value;
    const char* says;
  } cases[] = {
      {"corba.ssl.key_file", files.dir.file("missing.pem"), "No such file"},
      {"corba.ssl.ca_file", files.dir.path(), "not a plain file"},
      {"corba.ssl.key_password_file", "", "together"},
      {"corba.ssl.ca_file", "", "together"},
  };
  for (const Case& bad : cases) {
    RTC::Properties p = files.keys();
    p.setProperty(bad.key, bad.value);
    EXPECT_FALSE(RTC::config::read(p, {}, c, error)) << bad.key << " " << bad.value;
    EXPECT_NE(error.find(bad.says), std::string::npos) << error;
  }
  // Mode 0640 lets the group read, which is enough for a refusal. The mode is put back at the end
  // of each round, or the key file would still be at fault when the password's turn comes.
  for (const std::string& secret : {files.key, files.password}) {
    ::chmod(secret.c_str(), 0640);
    EXPECT_FALSE(RTC::config::read(files.keys(), {}, c, error)) << secret;
    EXPECT_NE(error.find("others may read it (mode 0640)"), std::string::npos) << error;
    ::chmod(secret.c_str(), 0600);
  }
  // Either side of a connection can ask for SSL: the address a program listens on or a name server
  // it calls. Without the three files both are refused, and the message points to the first key to
  // set.
  for (const auto& wants_ssl :
       {std::make_pair("corba.endpoint", "giop:ssl:10.0.0.1:"), std::make_pair("corba.nameservers", "ssl:base")}) {
    RTC::Properties p = RTC::config::defaults();
    p.setProperty(wants_ssl.first, wants_ssl.second);
    EXPECT_FALSE(RTC::config::read(p, {}, c, error)) << wants_ssl.first;
    EXPECT_NE(error.find("names SSL, but corba.ssl.ca_file"), std::string::npos) << error;
  }
}

TEST(Transport, TheEnvironmentOfAProgramServingOverSsl) {
  SslFixture files;
  RTC::config::Configuration c;
  std::string error;
  ASSERT_TRUE(RTC::config::read(files.keys(), {}, c, error)) << error;
  std::vector<std::string> env;
  ASSERT_TRUE(RTC::transport::environment(c.layer.ssl, env, error)) << error;
  // The whole list is compared, order included. The line break that ends the password file is not
  // part of the password: "secret words\n" comes out as "secret words", with its inner blank kept.
  EXPECT_EQ(env, (std::vector<std::string>{"LD_PRELOAD=libomnisslTP4.so.2", "ORBsslCAFile=" + files.ca,
                                           "ORBsslKeyFile=" + files.key, "ORBsslKeyPassword=secret words",
                                           "ORBsslVerifyMode=peer,fail"}));
  // env still holds the five entries from above, so this also shows that the function clears what
  // it is given. No SSL files means no change to the environment.
  ASSERT_TRUE(RTC::transport::environment(RTC::config::SslFiles(), env, error));
  EXPECT_TRUE(env.empty());
  // The configuration was read while the file still had its text, and c is not read again. The
  // failure shows that the password itself is fetched only when the environment is made.
  support::writeFile(files.password, "");
  EXPECT_FALSE(RTC::transport::environment(c.layer.ssl, env, error));
  EXPECT_NE(error.find("cannot read the key's password from " + files.password), std::string::npos) << error;
}

}  // namespace

// Without -f, rtc.conf is the first of: the working directory, the user's
// configuration folder ($XDG_CONFIG_HOME, else ~/.config), /etc/guidance.
TEST(ConfigPlaces, TheFirstFileInOrderIsRead) {
  support::TempDir dir;
  // The four places are folders of the test's own. The search gets them as arguments, so neither
  // the user's real files nor the machine's can change the outcome.
  const std::string work = dir.file("work"), xdg = dir.file("xdg"), home = dir.file("home"), etc = dir.file("etc");
  const std::string in_work = work + "/rtc.conf", in_xdg = xdg + "/guidance/rtc.conf",
                    in_home = home + "/.config/guidance/rtc.conf", in_etc = etc + "/rtc.conf";
  struct Case {
    std::vector<std::string> files;  // the rtc.conf files there are
    const char* xdg_config_home;     // null: not set
    std::string chosen;              // empty: none
  };
  // The rows point into xdg with c_str(), so that string must stay unchanged and outlive them. In
  // the third row the file in the home folder exists but is passed over for the one in etc,
  // because a set XDG_CONFIG_HOME replaces ~/.config rather than adding to it.
  const std::vector<Case> cases = {
      {{in_work, in_xdg, in_home, in_etc}, xdg.c_str(), in_work},
      {{in_xdg, in_home, in_etc}, xdg.c_str(), in_xdg},
      {{in_home, in_etc}, xdg.c_str(), in_etc},  // XDG_CONFIG_HOME set: ~/.config is not looked at
      {{in_home, in_etc}, nullptr, in_home},
      {{in_home, in_etc}, "", in_home},          // empty, as if not set
      {{in_home, in_etc}, "relative", in_home},  // not an absolute path: ignored
      {{in_xdg, in_etc}, nullptr, in_etc},
      {{in_etc}, xdg.c_str(), in_etc},
      {{}, xdg.c_str(), ""},
  };
  for (const Case& c : cases) {
    // Starts each case from an empty folder. An rtc.conf left by an earlier row would come first
    // in the order and be chosen instead.
    std::filesystem::remove_all(dir.path());
    std::filesystem::create_directories(dir.path());
    for (const std::string& file : c.files) {
      // writeFile is given a path several folders deep, so those folders are made first.
      std::filesystem::create_directories(std::filesystem::path(file).parent_path());
      ASSERT_TRUE(support::writeFile(file, "logger.log_level: debug\n")) << file;
    }
    const std::string chosen =
        RTC::config::findConfigFile(RTC::config::configPlaces(work, c.xdg_config_home, home.c_str(), etc));
    EXPECT_EQ(chosen, c.chosen) << c.files.size() << " files, XDG_CONFIG_HOME "
                                << (c.xdg_config_home ? c.xdg_config_home : "(unset)");
  }
  // The working directory as the programs name it.
  EXPECT_EQ(RTC::config::configPlaces(".", nullptr, nullptr, etc).front(), "rtc.conf");
}

// load takes the user's file when -f names none and the working directory
// has none; -f wins over it.
TEST(ConfigPlaces, LoadReadsTheUsersFileUnlessFNamesOne) {
  support::TempDir dir;
  std::filesystem::create_directories(dir.file("guidance"));
  support::writeFile(dir.file("guidance/rtc.conf"), "exec_cxt.periodic.rate: 4\n");
  const std::string named = dir.write("named.conf", "exec_cxt.periodic.rate: 7\n");
  // load looks up the user's folder in the process's environment, so the variable is pointed at
  // the test's folder. The test counts on the working directory having no rtc.conf, which would
  // come before it.
  ASSERT_EQ(setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1), 0);
  RTC::config::Configuration config;
  std::string error;
  CommandLine cl;
  ASSERT_TRUE(RTC::config::load(cl, nullptr, config, error)) << error;
  EXPECT_EQ(config.layer.rate, 4);
  cl.config_file = named;
  // Both files are there now, with rates 4 and 7. The 7 shows that the named file is read in place
  // of the user's.
  ASSERT_TRUE(RTC::config::load(cl, nullptr, config, error)) << error;
  EXPECT_EQ(config.layer.rate, 7);
  // Spoils the user's file and takes -f away again. With the name still set, the good named.conf
  // would be read and the call would succeed; the failure proves that the user's file is read and
  // checked like any other.
  support::writeFile(dir.file("guidance/rtc.conf"), "exec_cxt.periodic.rate: fast\n");
  cl.config_file.clear();
  EXPECT_FALSE(RTC::config::load(cl, nullptr, config, error));
  EXPECT_NE(error.find("fast"), std::string::npos) << error;
  // The variable belongs to the whole process, and tests that run later must not look in a folder
  // that goes away with dir.
  unsetenv("XDG_CONFIG_HOME");
}
