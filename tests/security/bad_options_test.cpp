// Bad command-line options and configuration values are clear errors:
// exit code 2, and a message on standard error that names the program and
// what is wrong, before anything is started or contacted.
#include "support/name_server.h"
#include "support/process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct Program {
  const char* name;  // as it signs its messages
  std::string path;
  std::vector<std::string> before;  // words before the options
  std::vector<std::string> after;   // and after them
};

struct Case {
  const char* legend;
  std::vector<std::string> args;
  const char* names;  // what the message must name
};

// Options every program reads the same way.
const std::vector<Case> option_cases = {
    {"an unknown option", {"--bogus"}, "--bogus"},
    {"-o without its value", {"-o"}, "-o"},
    {"-o without a colon", {"-o", "novalue"}, "novalue"},
};

// Values the layer's configuration checks.
const std::vector<Case> value_cases = {
    {"a rate that is no number", {"-o", "exec_cxt.periodic.rate:fast"}, "exec_cxt.periodic.rate"},
    {"a negative rate", {"-o", "exec_cxt.periodic.rate:-1"}, "exec_cxt.periodic.rate"},
    {"a rate above 10000 Hz", {"-o", "exec_cxt.periodic.rate:1e10"}, "exec_cxt.periodic.rate"},
    {"a rate below 0.001 Hz", {"-o", "exec_cxt.periodic.rate:1e-12"}, "exec_cxt.periodic.rate"},
    {"a rate that is not a number", {"-o", "exec_cxt.periodic.rate:nan"}, "exec_cxt.periodic.rate"},
    {"no bound on connections", {"-o", "dataport.max_connections:0"}, "dataport.max_connections"},
    {"a name server port out of range", {"-o", "corba.nameservers:host:99999"}, "host:99999"},
    {"an endpoint that is not omniORB's", {"-o", "corba.endpoint:tcp:0.0.0.0:"}, "corba.endpoint"},
    {"an unknown log level", {"-o", "logger.log_level:loud"}, "logger.log_level"},
    {"a flag that is neither yes nor no", {"-o", "naming.required:maybe"}, "naming.required"},
    {"a missing configuration file", {"-f", "missing.conf"}, "missing.conf"},
    {"a malformed configuration line", {"-f", "bad.conf"}, "line 2"},
};

// A directory with the malformed configuration file the cases name.
class Place {
 public:
  Place() {
    std::ofstream(dir_.file("bad.conf")) << "logger.log_level: info\n"
                                            "this line sets nothing\n";
  }
  const std::string& dir() const { return dir_.path(); }
  std::string file(const std::string& name) const { return dir_.file(name); }

 private:
  support::TempDir dir_;
};

void expectClearError(const Place& place, const Program& program, const Case& row) {
  SCOPED_TRACE(std::string(program.name) + ": " + row.legend);
  std::vector<std::string> args = program.before;
  args.insert(args.end(), row.args.begin(), row.args.end());
  args.insert(args.end(), program.after.begin(), program.after.end());
  // A name server that is not there: a program that took the option would
  // not find one, and end otherwise than with 2.
  const std::string nowhere = "127.0.0.1:" + std::to_string(support::freePort());
  const support::RunResult result = support::run(place.dir(), program.path, args, {{"RTC_NAMESERVERS", nowhere}}, 20s);
  EXPECT_EQ(result.code, 2) << result.out << result.err;
  EXPECT_EQ(result.err.compare(0, std::string(program.name).size() + 1, std::string(program.name) + ":"), 0)
      << "not signed by the program: " << result.err;
  EXPECT_NE(result.err.find(row.names), std::string::npos) << "does not name " << row.names << ": " << result.err;
}

std::vector<Program> layerPrograms() {
  std::vector<Program> list;
#ifdef BIN_Fixreplay
  list.push_back({"Fixreplay", BIN_Fixreplay, {}, {}});
#elif defined(BIN_Testcomp)
  list.push_back({"Testcomp", BIN_Testcomp, {}, {}});
#endif
#ifdef BIN_rtc_manager
  list.push_back({"rtc-manager", BIN_rtc_manager, {}, {}});
#endif
#ifdef BIN_rtc_ctl
  list.push_back({"rtc-ctl", BIN_rtc_ctl, {}, {"ls"}});
#endif
  return list;
}

TEST(BadOptions, AreClearErrorsWithExitCodeTwoInEveryProgramOfTheLayer) {
  const std::vector<Program> programs = layerPrograms();
  ASSERT_FALSE(programs.empty()) << "no program of the layer is built";
  Place place;
  for (const Program& program : programs) {
    for (const Case& row : option_cases) expectClearError(place, program, row);
    for (const Case& row : value_cases) expectClearError(place, program, row);
  }
}

TEST(BadOptions, AStrayWordIsAnErrorWhereNoneIsTaken) {
  Place place;
  for (const Program& program : layerPrograms())
    if (program.after.empty())  // rtc-ctl takes words: its command
      expectClearError(place, program, {"a word after the options", {"extra"}, "extra"});
}

#ifdef BIN_navsys

Program navsysUp(const Place& place) {
  // A port of its own: were anything started, it would be a fresh name server.
  return {"navsys",
          BIN_navsys,
          {"up", "--run-dir", place.file("run"), "--nameserver", "127.0.0.1:" + std::to_string(support::freePort())},
          {}};
}

TEST(BadOptions, AreClearErrorsWithExitCodeTwoInNavsys) {
  Place place;
  const Program up = navsysUp(place);
  for (const Case& row : option_cases) expectClearError(place, up, row);
  const std::vector<Case> own = {
      {"a wait that is not positive", {"--wait", "-3"}, "--wait"},
      {"a target without its east", {"--target", "35.6"}, "--target"},
      {"a target in no form of a position", {"--target", "Tokyo"}, "--target \"Tokyo\" is not a position"},
      {"an unknown form of positions", {"--coords", "latlon"}, "--coords wants dd, dms, ddm, utm or mgrs"},
      {"receiver and replay at once", {"--receiver", "--replay", "route.rmc"}, "exclude"},
      {"an option of up given to down", {"--modules"}, "--modules"},
  };
  for (const Case& row : own) {
    Program program = up;
    if (row.args.front() == std::string("--modules")) program.before = {"down", "--run-dir", place.file("run")};
    expectClearError(place, program, row);
  }
  expectClearError(place, {"navsys", BIN_navsys, {}, {}}, {"an unknown command", {"sideways"}, "sideways"});
}

// The one thing wrong and a pointer to the help, not the whole help.
TEST(BadOptions, NavsysSaysTheOneThingWrongAndPointsToTheHelp) {
  Place place;
  const support::RunResult result =
      support::run(place.dir(), BIN_navsys, {"down", "--run-dir", place.file("run"), "--colour"}, {}, 20s);
  EXPECT_EQ(result.code, 2);
  EXPECT_EQ(result.err, "navsys: unknown option --colour for navsys down\nTry 'navsys --help'.\n");
}

// navsys reads -f and -o with the layer's configuration code itself, so a
// bad value is told before a name server or a program is started.
TEST(BadOptions, NavsysRefusesBadConfigurationValuesBeforeStartingAnything) {
  Place place;
  const Program up = navsysUp(place);
  for (const Case& row : value_cases) {
    expectClearError(place, up, row);
    if (!support::readFile(place.file("run/navsys.state")).empty()) {
      ADD_FAILURE() << "something was started for " << row.legend;
      support::run(place.dir(), BIN_navsys, {"down", "--run-dir", place.file("run")}, {}, 60s);
    }
  }
}

#endif

// The components' own keys: a bad value names the key and what is accepted.
TEST(BadOptions, ComponentKeysAreClearErrorsWithExitCodeTwo) {
  Place place;
  const Case layout = {
      "an unknown layout", {"-o", "rmc.layout:commas"}, "'commas' of rmc.layout: expected fixed or fields"};
#ifdef BIN_GPS
  expectClearError(place, {"GPS", BIN_GPS, {}, {}}, layout);
  expectClearError(place, {"GPS", BIN_GPS, {}, {}},
                   {"an unknown way to read",
                    {"-o", "gps.read:all"},
                    "'all' of gps.read: expected first-line, next-rmc or every-rmc"});
  expectClearError(place, {"GPS", BIN_GPS, {}, {}},
                   {"a speed no receiver runs at",
                    {"-o", "gps.baud:56000"},
                    "'56000' of gps.baud: expected one of 4800, 9600, 19200, 38400, 57600, 115200, 230400"});
  expectClearError(place, {"GPS", BIN_GPS, {}, {}},
                   {"no device", {"-o", "gps.device:"}, "gps.device: expected the receiver's device"});
#endif
#ifdef BIN_Fixreplay
  expectClearError(place, {"Fixreplay", BIN_Fixreplay, {}, {}}, layout);
#endif
}

}  // namespace
