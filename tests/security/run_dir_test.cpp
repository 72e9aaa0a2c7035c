// A run directory is its user's alone: navsys and rtc-ctl refuse one that
// another user made or could change, before anything in it is touched,
// and without a home there is no default run directory in a shared place.
#include "support/other_user.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// The operator's commands on a run directory, each of which must refuse it.
struct Command {
  const char* what;
  const char* program;
  std::vector<std::string> args;
};

std::vector<Command> commandsOn(const std::string& run) {
  return {
      {"navsys up", BIN_navsys, {"up", "--run-dir", run}},
      {"navsys status", BIN_navsys, {"status", "--run-dir", run}},
      {"navsys down", BIN_navsys, {"down", "--run-dir", run}},
      {"navsys logs", BIN_navsys, {"logs", "--run-dir", run}},
      {"navsys export", BIN_navsys, {"export", "--gpx", run + ".gpx", "--run-dir", run}},
      {"navsys target", BIN_navsys, {"target", "--run-dir", run, "35.5,139.5"}},
      {"navsys start", BIN_navsys, {"start", "--run-dir", run}},
      {"navsys mode", BIN_navsys, {"mode", "--run-dir", run, "calculate"}},
      {"rtc-ctl", BIN_rtc_ctl, {"--run-dir", run, "ls"}},
  };
}

// Another user's run directory, made ready for the operator: open to all,
// with links where navsys copies the keeper and Trackscribe writes the
// track log, their own script as the keeper, and their own name server at
// its socket.
class PreparedRunDir : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!other.available()) GTEST_SKIP() << other.reason();
    // Others may pass through the test's directory, and make entries in a
    // sticky one of its, as in /tmp.
    ASSERT_EQ(chmod(top.path().c_str(), 0755), 0);
    ASSERT_EQ(mkdir(top.file("shared").c_str(), 0777), 0);
    ASSERT_EQ(chmod(top.file("shared").c_str(), 01777), 0);
    victim = top.write("victim", "the operator's own\n");
    ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
    run = top.file("shared/run");
    const support::RunResult made =
        other.run(top.path(), "/bin/sh",
                  {"-c", "mkdir -m 0777 " + run + " && mkdir -m 0700 " + run + "/sockets " + run + "/data && ln -s " +
                             victim + " " + run + "/seghold.new && ln -s " + top.file("elsewhere") + " " + run +
                             "/datalog.txt && printf '#!/bin/sh\\ntouch " + top.file("ran") + "\\n' > " + run +
                             "/seghold && chmod 0755 " + run + "/seghold && chmod 0777 " + run});
    ASSERT_EQ(made.code, 0) << made.err;
    names = std::make_unique<support::Process>(other.start(
        top.path(), "/usr/bin/omniNames",
        {"-start", "2809", "-datadir", run + "/data", "-ORBendPoint", "giop:unix:" + run + "/sockets/names"}));
    ASSERT_TRUE(support::waitUntil([&] { return exists(run + "/sockets/names"); }, 10s)) << names->describe();
  }

  support::OtherUser other;
  support::TempDir top;
  std::string victim, run;
  std::unique_ptr<support::Process> names;
};

TEST_F(PreparedRunDir, IsRefusedWithItsOwnerAndModeAndNothingOfTheOperatorsIsTouched) {
  for (const Command& c : commandsOn(run)) {
    SCOPED_TRACE(c.what);
    const support::RunResult r = support::run(top.path(), c.program, c.args, {{"RTC_NAMESERVERS", ""}}, 30s);
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_TRUE(
        has(r.err, "refusing the run directory " + run + ": " + run + " belongs to " + other.name() + " (mode 0777)"))
        << r.err;
  }
  EXPECT_EQ(support::readFile(victim), "the operator's own\n");
  struct stat info;
  ASSERT_EQ(stat(victim.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u) << "the operator's file was made executable";
  EXPECT_FALSE(exists(top.file("elsewhere"))) << "a track log was written where the link leads";
  EXPECT_FALSE(exists(top.file("ran"))) << "their keeper ran as the operator";
  for (const char* made : {"navsys.lock", "navsys.state", "logs"})
    EXPECT_FALSE(exists(run + "/" + made)) << made << " was made in their directory";
  EXPECT_TRUE(names->running()) << names->describe();
}

// The operator's own directory is refused too where others could change
// it or a directory above it.
TEST(RunDirPlace, OneOthersCouldChangeIsRefusedWithTheReason) {
  support::OtherUser other;
  if (!other.available()) GTEST_SKIP() << other.reason();
  support::TempDir top;
  ASSERT_EQ(chmod(top.path().c_str(), 0755), 0);
  const std::string open = top.file("open"), theirs = top.file("theirs"), group = top.file("group");
  ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
  ASSERT_EQ(chmod(open.c_str(), 0777), 0);
  for (const std::string& parent : {theirs, group}) {
    ASSERT_EQ(mkdir(parent.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((parent + "/run").c_str(), 0700), 0);
  }
  ASSERT_EQ(chown(theirs.c_str(), other.uid(), 0), 0);
  ASSERT_EQ(chmod(theirs.c_str(), 0755), 0);
  ASSERT_EQ(chmod(group.c_str(), 0770), 0);
  const struct {
    std::string run, says;
  } cases[] = {
      {open, open + " is writable by others (mode 0777)"},
      {theirs + "/run", theirs + " belongs to " + other.name() + " (mode 0755)"},
      {group + "/run", group + " is writable by others (mode 0770)"},
  };
  for (const auto& place : cases) {
    for (const Command& c : commandsOn(place.run)) {
      SCOPED_TRACE(std::string(c.what) + " in " + place.run);
      const support::RunResult r = support::run(top.path(), c.program, c.args, {{"RTC_NAMESERVERS", ""}}, 30s);
      EXPECT_EQ(r.code, 1) << r.out << r.err;
      EXPECT_TRUE(has(r.err, "refusing the run directory " + place.run + ": " + place.says)) << r.err;
      EXPECT_FALSE(exists(place.run + "/navsys.lock"));
    }
  }
}

// The environment of cron or su: no HOME, no XDG_STATE_HOME.
std::vector<std::string> withoutHome(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> words{"-u", "HOME", "-u", "XDG_STATE_HOME", "-u", "RTC_NAMESERVERS", program};
  words.insert(words.end(), args.begin(), args.end());
  return words;
}

// Without HOME, the home is the password database's; never /tmp.
TEST(RunDirDefault, WithoutHomeIsInThePasswordDatabasesHome) {
  const passwd* entry = getpwuid(geteuid());
  ASSERT_NE(entry, nullptr);
  const std::string run_dir = std::string(entry->pw_dir) + "/.local/state/guidance/run";
  support::TempDir dir;
  const support::RunResult status = support::run(dir.path(), "/usr/bin/env", withoutHome(BIN_navsys, {"status"}));
  EXPECT_TRUE(has(status.out + status.err, run_dir)) << status.out << status.err;
  EXPECT_FALSE(has(status.out + status.err, "/tmp/.local")) << status.out << status.err;
  // rtc-ctl names the socket it could not reach (unless a system of this
  // user's runs there).
  if (exists(run_dir + "/sockets/names")) return;
  const support::RunResult ls = support::run(dir.path(), "/usr/bin/env", withoutHome(BIN_rtc_ctl, {"ls"}));
  EXPECT_NE(ls.code, 0);
  EXPECT_TRUE(has(ls.err, run_dir + "/sockets/names")) << ls.err;
  EXPECT_FALSE(has(ls.err, "/tmp/.local")) << ls.err;
}

// A user with no home at all (a system account's /nonexistent) and no
// HOME: navsys and the tools refuse and say what to pass, and a component
// says so too, instead of using a place under /tmp.
TEST(RunDirDefault, WithoutAnyHomeNavsysAndTheToolsAskForARunDirectory) {
  support::OtherUser other;
  if (!other.available()) GTEST_SKIP() << other.reason();
  const passwd* entry = getpwnam(other.name().c_str());
  ASSERT_NE(entry, nullptr);
  if (exists(entry->pw_dir)) GTEST_SKIP() << "the other user's home " << entry->pw_dir << " is there";
  support::TempDir dir;
  const struct {
    Command command;
    int code;
    std::string says;
  } cases[] = {
      {{"navsys up", BIN_navsys, {"up"}}, 1, "navsys: error: no home directory"},
      {{"navsys status", BIN_navsys, {"status"}}, 1, "pass --run-dir DIR"},
      {{"rtc-ctl", BIN_rtc_ctl, {"ls"}}, 2, "pass --run-dir or set corba.nameservers"},
#ifdef BIN_Testcomp
      {{"a component", BIN_Testcomp, {}}, 2, "pass --run-dir or set corba.nameservers"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command.what);
    const support::RunResult r =
        other.run(dir.path(), "/usr/bin/env", withoutHome(c.command.program, c.command.args), {}, 30s);
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    EXPECT_TRUE(has(r.err, c.says)) << r.err;
    EXPECT_FALSE(has(r.out + r.err, "/tmp/.local")) << r.out << r.err;
  }
}

}  // namespace
