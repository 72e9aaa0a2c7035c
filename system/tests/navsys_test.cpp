// navsys's own pieces: the system file, the state file, the command line
// and the rule of the status line about a silent fix source.
#include "block_key.h"
#include "fix_counts.h"
#include "log_times.h"
#include "log_watch.h"
#include "log_losses.h"
#include "options.h"
#include "processes.h"
#include "restart_policy.h"
#include "route_follow.h"
#include "run.h"
#include "run_files.h"
#include "status_line.h"
#include "status_report.h"
#include "system_file.h"

#include "support/jis.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace navsys;

// The file is read once and then resolved for a chosen fix source: resolved() yields the
// components, links and activation order with that source in its place. The source stands first
// among the components but last in the activation, and both ends are checked because the two lists
// follow different orders.
TEST(SystemFile, TheShippedFileJoinsTheSourceToEveryoneAndActivatesItLast) {
  const SystemFile file = readSystemFile(SYSTEM_FILE);
  const SystemFile replay = file.resolved(file.replay_source);
  EXPECT_EQ(file.replay_source, "Fixreplay");
  EXPECT_EQ(file.receiver_source, "GPS");
  ASSERT_FALSE(replay.components.empty());
  EXPECT_EQ(replay.components.front().type, "Fixreplay");
  // Each link is flattened to "Type:port>Type:port", so one comparison shows a wrong port, a
  // missing link and a changed order alike. The list is a vector, so the order of the links counts
  // too.
  std::vector<std::string> links;
  for (const Link& l : replay.links) links.push_back(l.out_type + ":" + l.out_port + ">" + l.in_type + ":" + l.in_port);
  EXPECT_EQ(links, (std::vector<std::string>{"Fixreplay:out>Navbridge:GPSDATA", "Fixreplay:out>Waycalc:in",
                                             "Fixreplay:out>Trackscribe:in", "Navbridge:TARGETDATA>Waycalc:in",
                                             "Waycalc:out>Navbridge:CALDATA", "Navbridge:ORDER>Fixreplay:in"}));
  EXPECT_EQ(replay.activation.back(), "Fixreplay");
  EXPECT_EQ(file.receiver_device, "/dev/ttyUSB0");
  EXPECT_EQ(file.bridge.type, "Navbridge");
  EXPECT_EQ(file.bridge.keeper, "seghold");
  EXPECT_EQ(file.bridge.panel, "Navpanel");
  // The same file resolved for the receiver must put GPS, not Fixreplay, at the end, which shows
  // that the last place follows the argument and is not a fixed name.
  EXPECT_EQ(file.resolved(file.receiver_source).activation.back(), "GPS");
  // Comparing the flag with the condition checks both directions: Waycalc and Trackscribe must be
  // marked as modules, and a component of another type must not be.
  for (const Component& c : replay.components)
    EXPECT_EQ(c.module, c.type == "Waycalc" || c.type == "Trackscribe") << c.type;
}

TEST(SystemFile, EveryMistakeIsToldWithItsLine) {
  const std::string sources = "source replay R\nsource receiver G /dev/g\n";
  // A message that starts with "f:0:" is for a mistake that belongs to no single line, such as a
  // connect that names an unlisted type or a missing bridge. The other messages give the line
  // where the statement stands.
  const struct {
    const char* legend;
    std::string text;
    std::string message;
  } cases[] = {
      {"unknown statement", sources + "start A\n", "f:3: unknown statement \"start\""},
      {"component twice", sources + "component A\ncomponent A\n", "f:4: component A is listed twice"},
      {"bad module word", sources + "component A modul\n", "f:3: expected \"component TYPE\""},
      {"port without type", sources + "component A\nconnect :out A:in\n", "f:4: expected \"connect"},
      {"unknown type in connect", sources + "component A\nconnect A:out B:in\n",
       "f:0: connect names B, which is no component"},
      {"unknown type in activate", sources + "component A\nactivate A C\n", "f:0: activate names C"},
      {"no receiver source", "source replay R\ncomponent A\n", "f:0: needs both"},
      {"bad source mode", "source sim R\n", "f:1: expected \"source replay TYPE\""},
      {"receiver without its device", "source receiver G\n", "f:1: expected \"source replay TYPE\""},
      {"no bridge", sources + "component A\n", "f:0: needs \"bridge TYPE KEEPER PANEL\""},
      {"bridge of no component", sources + "component A\nbridge B k p\n", "f:0: bridge names B, which is no"},
      {"helper as a path", sources + "component A\nbridge A ../k p\n", "f:4: expected \"bridge TYPE KEEPER PANEL\""},
      {"host without types", sources + "component A\nbridge A k p\nhost h\n", "f:5: expected \"host NAME TYPE...\""},
      {"host twice", sources + "component A\nbridge A k p\nhost h A\nhost h source\n", "f:6: host h is listed twice"},
      {"hosts without names", sources + "component A\nbridge A k p\nhost h A source\n", "f:0: \"host\" lines need"},
      {"names without hosts", sources + "component A\nbridge A k p\nnames h\n", "f:0: \"names h\" without"},
      {"names of no host", sources + "component A\nbridge A k p\nhost h A source\nnames g\n",
       "f:0: names g, which is no host"},
      {"type on two hosts", sources + "component A\nbridge A k p\nhost h A source\nhost g A\nnames h\n",
       "f:0: A is on two hosts, h and g"},
      {"type on no host", sources + "component A\nbridge A k p\nhost h A\nnames h\n", "f:0: source is on no host"},
      {"host of no type", sources + "component A\nbridge A k p\nhost h A source B\nnames h\n",
       "f:0: host h names B, which is no component"},
  };
  for (const auto& c : cases) {
    try {
      parseSystemFile(c.text, "f");
      // ADD_FAILURE does not leave the test, so a text that parses by mistake is reported with its
      // legend and the remaining cases still run.
      ADD_FAILURE() << c.legend << ": no error";
    } catch (const std::runtime_error& error) {
      // rfind with position 0 can match only at the start, so this is a "starts with" test. The
      // table therefore needs only the beginning of a message, and the wording after it may change
      // freely.
      EXPECT_EQ(std::string(error.what()).rfind(c.message, 0), 0u) << c.legend << ": " << error.what();
    }
  }
  // Comments and blank lines are nothing.
  EXPECT_NO_THROW(parseSystemFile(sources + "\n# component X\ncomponent A # the only one\nbridge A k p\n", "f"));
}

// The shipped file over three hosts: every link is made by exactly one
// host, the one of its in-port, and each host runs only its own types.
TEST(SystemFile, EachLinkIsMadeOnceByTheHostOfItsInPort) {
  std::ifstream in(SYSTEM_FILE);
  std::stringstream text;
  // The host lines are added behind the shipped text, which has none of its own, as the last check
  // of this test makes sure. The word "source" stands for whichever fix source is resolved later,
  // so one host line serves both the replay and the receiver.
  text << in.rdbuf() << "host rover source Waycalc\nhost logger Trackscribe\nhost base Navbridge\nnames base\n";
  const SystemFile file = parseSystemFile(text.str(), "hosts.conf");
  for (const std::string& source : {file.replay_source, file.receiver_source}) {
    const SystemFile whole = file.resolved(source);
    EXPECT_EQ(whole.hostOf(source), "rover");
    // A multiset keeps duplicates. If two hosts made the same link, a plain set would hide it,
    // while here the count differs from that of the whole system and the comparison below fails.
    std::multiset<std::string> made;
    for (const std::string host : {"rover", "logger", "base"}) {
      const SystemFile part = whole.forHost(host);
      for (const Component& c : part.components) EXPECT_EQ(whole.hostOf(c.type), host) << c.type;
      for (const std::string& type : part.activation) EXPECT_EQ(whole.hostOf(type), host) << type;
      // These are the links with both ends on this host. With the replay, rover has
      // Fixreplay:out>Waycalc:in here, since both types run on it.
      for (const Link& l : part.links) {
        EXPECT_EQ(whole.hostOf(l.out_type), host);
        EXPECT_EQ(whole.hostOf(l.in_type), host);
      }
      // These links cross hosts and are listed at the receiving end.
      // Fixreplay:out>Navbridge:GPSDATA leaves rover and enters base, so it must appear in base's
      // list and not in rover's.
      for (const Link& l : part.links_from_others) {
        EXPECT_NE(whole.hostOf(l.out_type), host);
        EXPECT_EQ(whole.hostOf(l.in_type), host);
      }
      // Both lists go into one pile, because a host makes the links from other hosts as well as
      // its own.
      for (const auto* links : {&part.links, &part.links_from_others})
        for (const Link& l : *links) made.insert(l.out_type + ":" + l.out_port + ">" + l.in_type + ":" + l.in_port);
    }
    std::multiset<std::string> all;
    for (const Link& l : whole.links) all.insert(l.out_type + ":" + l.out_port + ">" + l.in_type + ":" + l.in_port);
    EXPECT_EQ(made, all) << "with " << source;
    EXPECT_EQ(whole.forHost("rover").components.front().type, source) << "the source first, as on one host";
  }
  // A host that no host line names is an error. An empty part would let navsys start on a misspelt
  // host with nothing to run.
  EXPECT_THROW(file.resolved("Fixreplay").forHost("moon"), std::runtime_error);
  // Without host lines it is one host, as before.
  EXPECT_TRUE(readSystemFile(SYSTEM_FILE).hosts.empty());
}

// Writes a state with awkward values, reads it back and compares field by field. The values are
// picked so that a format which splits at blanks, drops empty words or mixes up two processes
// would show it.
TEST(StateFile, ComesBackAsItWasWritten) {
  support::TempDir dir;
  const std::string path = dir.file("navsys.state");
  // No state file yet is an ordinary answer, an empty optional, and not an error. A damaged file,
  // at the end of this test, throws instead, so a caller can tell the two apart.
  EXPECT_FALSE(readState(path));

  State state;
  state.navsys = {1234, 99887766, {}, {}};
  state.nameserver = "127.0.0.1:2809";
  state.nameserver_started = true;
  state.host = "vm";
  state.activated = {"vm/Waycalc0", "vm/Fixreplay0"};
  // The blank in the path must survive, as must the " | " separators in the line below.
  state.picture = "/run dir/track.png";
  state.track_from = 118;
  state.line = "no fix for 7 s | run on | measure mode";
  Process manager;
  manager.role = Role::Manager;
  manager.name = "rtc-manager";
  manager.program = "/usr/bin/rtc-manager";
  // The last argument is an empty string on purpose: it has to come back as an argument of its
  // own, or the program's command line would differ from the one it was started with.
  manager.args = {"-o", "corba.nameservers:127.0.0.1:2809", ""};
  manager.log = "/run dir/logs/rtc-manager.log";
  manager.id = {4321, 5, {}, {}};
  manager.state = RunState::Running;
  manager.instances = {"vm/Waycalc0", "vm/Trackscribe0"};
  manager.types = {"Waycalc", "Trackscribe"};
  // The second process leaves its instances, types, arguments and log at their defaults. That
  // shows that a process without such entries does not inherit those of the one written before it.
  Process panel;
  panel.role = Role::Helper;
  panel.name = "Navpanel";
  panel.state = RunState::Restarting;
  panel.exit_code = 137;
  panel.restarts = 3;
  state.processes = {manager, panel};
  writeState(path, state);

  const auto back = readState(path);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->navsys.pid, 1234);
  EXPECT_EQ(back->navsys.start, 99887766u);
  EXPECT_EQ(back->nameserver, state.nameserver);
  EXPECT_TRUE(back->nameserver_started);
  EXPECT_EQ(back->activated, state.activated);
  EXPECT_EQ(back->picture, state.picture);
  EXPECT_EQ(back->track_from, 118);
  EXPECT_EQ(back->line, state.line);
  // This is an ASSERT and not an EXPECT because the lines below index into the list. With fewer
  // than two processes they would read past its end.
  ASSERT_EQ(back->processes.size(), 2u);
  EXPECT_EQ(back->processes[0].role, Role::Manager);
  EXPECT_EQ(back->processes[0].args, manager.args);
  EXPECT_EQ(back->processes[0].instances, manager.instances);
  EXPECT_EQ(back->processes[0].types, manager.types);
  EXPECT_EQ(back->processes[0].log, manager.log);
  EXPECT_EQ(back->processes[1].state, RunState::Restarting);
  EXPECT_EQ(back->processes[1].exit_code, 137);
  EXPECT_EQ(back->processes[1].restarts, 3);
  EXPECT_TRUE(back->processes[1].instances.empty());

  // One unknown line at the end is enough to refuse the whole file, although all that stands
  // before it is valid. Half-understood state is not handed on.
  std::ofstream(path, std::ios::app) << "garbage\n";
  EXPECT_THROW(readState(path), std::runtime_error);
}

// What a call refuses with, or "(nothing refused)".
std::string refusal(const std::function<void()>& call) {
  // The call is run for its exception alone. Anything not derived from std::exception passes
  // through and fails the test that called.
  try {
    call();
  } catch (const std::exception& error) {
    return std::string(error.what());
  }
  // This text contains no path, so a caller that searches for "PATH is a FIFO" fails when nothing
  // was refused, and the printed string says why.
  return std::string("(nothing refused)");
}

// What navsys opens in its run directory must be a regular file reached
// without a link: in the place of one, a link (to a file of the operator's
// elsewhere), a FIFO (a read would wait for a writer) or a directory is
// refused by its name, and nothing it leads to is read or written.
TEST(RunFiles, ALinkFifoOrDirectoryInAFilesPlaceIsRefusedByName) {
  support::TempDir dir;
  const std::string victim = dir.write("victim", "the operator's own\n");
  // The mode is set explicitly because the umask and the helper that wrote the file would
  // otherwise decide it. The check at the end needs a known value to compare with.
  ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
  // Each row makes one kind of wrong file at the given path and returns 0 on success, as symlink,
  // mkfifo and mkdir do.
  const struct {
    const char* kind;
    std::function<int(const char*)> make;
  } kinds[] = {
      {"a symbolic link", [&](const char* path) { return symlink(victim.c_str(), path); }},
      {"a FIFO", [](const char* path) { return mkfifo(path, 0600); }},
      {"a directory", [](const char* path) { return mkdir(path, 0700); }},
  };
  int n = 0;
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.kind);
    // Each kind gets its own name, file1 to file3, so that no earlier one has to be removed first.
    const std::string path = dir.file("file" + std::to_string(++n));
    ASSERT_EQ(k.make(path.c_str()), 0);
    const std::string says = path + " is " + k.kind;
    // Three ways into a file are tried on the same path: reading the state, counting lines and
    // opening for append. All must name the path and what was found there. The search is for a
    // part of the message, since readState puts words of its own in front.
    EXPECT_NE(refusal([&] { readState(path); }).find(says), std::string::npos);
    EXPECT_NE(refusal([&] { linesIn(path); }).find(says), std::string::npos);
    // openRunFile must refuse before it returns a descriptor, so close() is reached only if the
    // check fails. With a plain open, O_CREAT and O_APPEND would follow the link to the victim,
    // and O_WRONLY on a FIFO would wait for a reader.
    EXPECT_NE(refusal([&] { close(openRunFile(path, O_WRONLY | O_CREAT | O_APPEND)); }).find(says), std::string::npos);
  }
  // The link pointed at this file, so its text and mode show whether any of the three calls went
  // through it.
  EXPECT_EQ(support::readFile(victim), "the operator's own\n");
  struct stat info;
  ASSERT_EQ(stat(victim.c_str(), &info), 0);
  // The mask 07777 keeps the permission bits with setuid, setgid and sticky, and drops the file
  // type that st_mode also carries.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// A regular file where a directory belongs is named as what it is.
TEST(RunFiles, ARegularFileInADirectorysPlaceIsNamedAsOne) {
  support::TempDir dir;
  const std::string file = dir.write("logs", "");
  EXPECT_EQ(refusal([&] { checkSubdirectory(file); }), file + " is a regular file, not a directory");
  // Here the wrong file is a parent in the path. That must not count as "no state file", which
  // readState answers with an empty optional; the error names the parent and not the file sought
  // below it.
  EXPECT_EQ(refusal([&] { readState(file + "/state"); }),
            "cannot read the state file: " + file + " is a regular file, not a directory");
}

// The state file and the copies navsys makes (the keeper, the panel) are
// written under a new name and renamed into place: what was at the new
// name (a link to someone's file, one an earlier navsys left) is removed,
// never written through, and each copy is a new file.
TEST(RunFiles, WritesAndCopiesGoThroughANewFileNotThroughWhatIsThere) {
  support::TempDir dir;
  const std::string victim = dir.write("victim", "the operator's own\n");
  ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
  const std::string keeper = dir.write("keeper-source", "#!/bin/sh\n");
  // Both links sit at the ".new" names that writeState and installRunFile use for their first
  // step. Opening such a name for writing without removing it first would overwrite the victim.
  ASSERT_EQ(symlink(victim.c_str(), dir.file("navsys.state.new").c_str()), 0);
  ASSERT_EQ(symlink(victim.c_str(), dir.file("seghold.new").c_str()), 0);

  State state;
  state.host = "vm";
  writeState(dir.file("navsys.state"), state);
  ASSERT_TRUE(readState(dir.file("navsys.state")));
  // Reading the state back shows that the new file was renamed into place with its contents, and
  // not merely that the link was avoided.
  EXPECT_EQ(readState(dir.file("navsys.state"))->host, "vm");
  installRunFile(keeper, dir.file("seghold"), 0755);
  EXPECT_EQ(support::readFile(dir.file("seghold")), "#!/bin/sh\n");
  struct stat first, again, info;
  // lstat does not follow links, so a link left at the final name would show up as a link here and
  // fail S_ISREG. stat would report the file behind it.
  ASSERT_EQ(lstat(dir.file("seghold").c_str(), &first), 0);
  EXPECT_TRUE(S_ISREG(first.st_mode));
  EXPECT_EQ(first.st_mode & 07777, 0755u);
  // Installing a second time over the first copy has to yield another inode. The new copy is
  // written beside the old one before the rename, so both exist at once and cannot share an inode;
  // writing into the old file would keep it.
  installRunFile(keeper, dir.file("seghold"), 0755);
  ASSERT_EQ(lstat(dir.file("seghold").c_str(), &again), 0);
  EXPECT_NE(again.st_ino, first.st_ino) << "the keeper's key comes from a new file";
  // After the rename nothing may be left at the temporary name.
  EXPECT_NE(access(dir.file("seghold.new").c_str(), F_OK), 0);

  EXPECT_EQ(support::readFile(victim), "the operator's own\n");
  ASSERT_EQ(stat(victim.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  // A directory where the copy belongs stays and is named.
  ASSERT_EQ(mkdir(dir.file("Navpanel").c_str(), 0700), 0);
  // The error has to name the directory at the final path. A rename of a file over a directory
  // fails in any case, but the bare system message would not say what stands there.
  try {
    installRunFile(keeper, dir.file("Navpanel"), 0755);
    ADD_FAILURE() << "copied over a directory";
  } catch (const std::exception& error) {
    EXPECT_NE(std::string(error.what()).find(dir.file("Navpanel") + " is a directory"), std::string::npos)
        << error.what();
  }
}

// A type whose name ends in digits, beside one that is its prefix: only
// the type the profile gave tells their instances apart.
TEST(Run, FindsAComponentByTheTypeItsProfileGave) {
  // The two names are chosen to collide: "vm/Route660" is instance 0 of Route66, yet it also
  // starts with "Route". Taking the digits off the end would give Route for both.
  navsys::Run run;
  Process manager;
  manager.instances = {"vm/Route660", "vm/Route0"};
  // The two lists run side by side: the type at a position belongs to the instance at the same
  // position. They must be filled in the same order.
  manager.types = {"Route66", "Route"};
  run.state.processes = {manager};
  EXPECT_EQ(run.instanceOf("Route66"), "vm/Route660");
  EXPECT_EQ(run.instanceOf("Route"), "vm/Route0");
  // A name that is only the beginning of a listed type matches nothing, and the answer is an empty
  // string.
  EXPECT_EQ(run.instanceOf("Rout"), "");
}

// Each row: when a program started and died (seconds), in turn, and the
// pauses before its restarts; -1 where it is given up.
TEST(RestartPolicy, DoublesThePauseWhileAProgramKeepsDyingAndGivesUpOnFastDeaths) {
  // In the second row the deaths at 10, 12, 15 and 20 s give pauses of 1, 2, 4 and 8 s, so the
  // starts are 11, 14, 19 and 28. The fifth death, at 29 s, comes 19 s after the first, and the
  // program is given up. In the last row six deaths spread from 70 to 212 s never crowd together
  // like that.
  const struct {
    const char* legend;
    std::vector<std::pair<double, double>> lives;
    std::vector<double> pauses;
  } cases[] = {
      {"one crash", {{0, 100}}, {1}},
      {"crashes soon after each restart: 1, 2, 4, 8, then given up",
       {{0, 10}, {11, 12}, {14, 15}, {19, 20}, {28, 29}},
       {1, 2, 4, 8, -1}},
      {"a steady run between crashes starts the pause over", {{0, 10}, {11, 12}, {14, 100}}, {1, 2, 1}},
      {"slow deaths, more than a minute apart, never give up",
       {{0, 70}, {71, 72}, {74, 140}, {141, 142}, {144, 210}, {211, 212}},
       {1, 2, 1, 2, 1, 2}},
  };
  for (const auto& c : cases) {
    // The policy remembers earlier deaths, so each row needs a fresh one.
    RestartPolicy policy;
    std::vector<double> pauses;
    // died() returns the pause before the next start, or an empty optional when the program is
    // given up. The -1 only makes that visible in the compared list, as no pause is negative.
    for (const auto& [started, died] : c.lives) pauses.push_back(policy.died(started, died).value_or(-1));
    EXPECT_EQ(pauses, c.pauses) << c.legend;
  }
  // The cap: a program that dies at once after every restart, with a
  // rule that never gives up.
  RestartRules rules;
  // The limit is set far above the ten deaths of the loop, so giving up cannot end it before the
  // pause reaches its cap.
  rules.deaths_to_give_up = 1000;
  RestartPolicy policy(rules);
  double pause = 0, now = 0;
  for (int i = 0; i < 10; ++i) {
    // value() throws if the policy gives up, which would fail the test. The pauses run 1, 2, 4, 8,
    // 16 and then 30 instead of 32, and stay at 30 to the tenth death.
    pause = policy.died(now, now + 0.5).value();
    // The next start comes after the half second the program lived and the pause just given, so
    // the clock of the test moves as the real one would.
    now += 0.5 + pause;
  }
  EXPECT_EQ(pause, 30);
}

// Watch is fed a view of the block and the time of the look, and works out from the changes
// between looks when something last came. The times are plain numbers given by the test, so
// nothing here waits.
TEST(StatusLine, SaysNoFixOnlyWhenTheOrderIsOnAndNothingCameForFiveSeconds) {
  BlockView view;
  Watch watch;
  watch.look(view, 0);
  EXPECT_FALSE(watch.silence(30)) << "no order, no complaint";

  view.on = 1;  // START at 10 s
  watch.look(view, 10);
  // The limit itself is not yet silence: START at 10 s gives 5 s at 15, which passes, and 5.5 s at
  // 15.5, which does not.
  EXPECT_FALSE(watch.silence(15));
  EXPECT_TRUE(watch.silence(15.5));
  // The silence counts from START while no fix has come: 17 - 10 = 7 s.
  EXPECT_EQ(statusLine(view, watch.silence(17)).rfind("no fix for 7 s | run on", 0), 0u);
  EXPECT_FALSE(watch.fixAge(17)) << "no fix has come";

  // The state 'A' and the new position make this the first fix, which ends the silence and fixes
  // the time that firstFix() returns from now on.
  view.state = 'A';
  view.north = 35.68;
  watch.look(view, 18);
  EXPECT_FALSE(watch.silence(18));
  ASSERT_TRUE(watch.firstFix());
  EXPECT_EQ(*watch.firstFix(), 18);
  EXPECT_EQ(watch.fixAge(20), 2);
  watch.look(view, 24);  // the same fix again: nothing new
  // Without a count from Navbridge a fix is told by its changed numbers. The look at 24 s shows
  // the same ones, so the last fix is still that of 18 s and its age is 6 s.
  EXPECT_TRUE(watch.silence(24));
  EXPECT_EQ(watch.fixAge(24), 6);
  view.north = 35.69;
  watch.look(view, 25);
  EXPECT_FALSE(watch.silence(25));
  EXPECT_EQ(watch.fixAge(25), 0);

  // Standing still: the same fix again, but Navbridge counts it.
  Watch counted;
  // The third argument is Navbridge's count of fixes. It goes from 9 to 10 at 39 s while the
  // position stays the same, so a fix came then; at 45 s it is still 10, and the age is 45 - 39 =
  // 6 s.
  counted.look(view, 30, 7);
  counted.look(view, 34, 9);
  counted.look(view, 39, 10);
  EXPECT_FALSE(counted.silence(39));
  counted.look(view, 45, 10);
  EXPECT_TRUE(counted.silence(45));
  EXPECT_EQ(counted.fixAge(45), 6) << "the last fix Navbridge counted";

  view.on = 0;  // STOP: silence is what is asked for
  // This goes on with the first watch, whose last fix came at 25 s. By 40 s that is 15 s ago, but
  // with the order off there is no silence to report.
  watch.look(view, 26);
  EXPECT_FALSE(watch.silence(40));
  EXPECT_FALSE(watch.firstCourse());
}

// A run's first line of the track log: a log an older writer left torn
// ends in half a line, which the next record does not continue.
TEST(TrackLog, HalfALineAtTheEndCountsAsALine) {
  support::TempDir dir;
  // A log that does not exist has no lines and is no error, as before a first run. An empty one
  // gives the same number.
  EXPECT_EQ(linesIn(dir.file("none")), 0);
  EXPECT_EQ(linesIn(dir.write("empty", "")), 0);
  EXPECT_EQ(linesIn(dir.write("whole", "35.1\t139.1\n35.2\t139.2\n")), 2);
  // Counting newlines would give 1 here. The torn piece counts as well, so the next record is the
  // third line, behind the two already there.
  EXPECT_EQ(linesIn(dir.write("torn", "35.1\t139.1\n35.2\t13")), 2);
}

// The track log's losses as the writers' status tells them, look by look;
// a writer that restarts counts from zero, and what it lost still counts.
TEST(StatusLine, TellsTheTrackLogsLossesAcrossARestart) {
  // Each row is one look at a writer: its instance name, its own total of lost fixes and its
  // present error, then the note expected. The rows share one LogLosses, so their order is part of
  // the test.
  const struct {
    const char* instance;
    long lost;
    const char* error;
    const char* note;
  } looks[] = {
      {"Trackscribe0", 0, "", ""},
      {"Trackscribe0", 2, "disk full", "track log: disk full, 2 fixes lost"},
      {"Trackscribe0", 3, "disk full", "track log: disk full, 3 fixes lost"},
      {"Trackscribe0", 3, "", "track log: 3 fixes lost, writing again"},
      {"Trackscribe1", 0, "", "track log: 3 fixes lost, writing again"},
      {"Trackscribe1", 1, "disk full", "track log: disk full, 4 fixes lost"},
      {"Trackscribe1", 0, "", "track log: 4 fixes lost, writing again"},  // restarted under its old name
      {"Trackscribe1", 1, "Input/output error", "track log: Input/output error, 5 fixes lost"},
  };
  LogLosses losses;
  for (const auto& l : looks) {
    // The totals carry over in two ways. A new instance name keeps the 3 of Trackscribe0, so 1
    // more makes 4. A total that falls from 1 to 0 under the same name is a restart too, so the 4
    // stays and the next loss makes 5.
    losses.look(l.instance, l.lost, l.error);
    EXPECT_EQ(losses.note(), l.note) << l.instance << " " << l.lost;
    // failing() follows the present error alone. Fixes lost earlier keep the note alive but do not
    // make the log count as failing.
    EXPECT_EQ(losses.failing(), *l.error != '\0');
  }
  // The sum over the three lives of the writer: 3 from the first, 1 from the second and 1 from the
  // third.
  EXPECT_EQ(losses.lost(), 5);
}

// statusLine takes the view, then the silence, the age of the course, a flag for sentences in
// another layout and a flag for a receiver that is gone. The test changes one of them at a time
// and compares the whole line.
TEST(StatusLine, ShowsFixModeTargetAndCourse) {
  BlockView v;
  v.state = 'A';
  v.north = 35.680700;
  v.east = 139.764800;
  v.angle = 270;
  v.on = 1;
  v.mode = 1;
  v.aim_north = 35.69;
  v.aim_east = 139.78;
  v.distance = 1234.56;
  v.turn_angle = -12.34;
  v.direction = 'L';
  // Positions are printed with six decimals, the heading with two and the course with one, so
  // 1234.56 m becomes 1234.6 and -12.34 degrees becomes -12.3.
  EXPECT_EQ(statusLine(v, std::nullopt),
            "fix A 35.680700 N 139.764800 E 270.00 deg | run on | calculate mode | target 35.690000 N "
            "139.780000 E | course 1234.6 m, turn -12.3 deg, L");
  // Given an age, the course part gets it in whole seconds at the end. 12.4 s is shown as 12.
  EXPECT_EQ(statusLine(v, std::nullopt, 12.4),
            "fix A 35.680700 N 139.764800 E 270.00 deg | run on | calculate mode | target 35.690000 N "
            "139.780000 E | course 1234.6 m, turn -12.3 deg, L, 12 s ago");
  // Measure mode: the panel shows no course, nor does the line, old or new.
  v.mode = 0;
  EXPECT_EQ(statusLine(v, std::nullopt, 12.4), "fix A 35.680700 N 139.764800 E 270.00 deg | run on | measure mode");
  v.on = 0;
  // A direction of 0 means that no course result has come.
  v.direction = 0;
  EXPECT_EQ(statusLine(v, std::nullopt), "fix A 35.680700 N 139.764800 E 270.00 deg | run off | measure mode");
  // A receiver that is gone takes the first place of the line, ahead of a silence of 12 s that
  // would otherwise read "no fix for 12 s" and of the last position in the block.
  EXPECT_EQ(statusLine(v, 12.0, std::nullopt, false, true), "receiver gone | run off | measure mode");
  // The hint on the layout is a part of its own at the end. The fix stays in the line, because the
  // one does not exclude the other.
  EXPECT_EQ(statusLine(v, std::nullopt, std::nullopt, true),
            "fix A 35.680700 N 139.764800 E 270.00 deg | run off | measure mode | sentences in another layout: try "
            "--nmea-fields");
}

// South and west by their letters, as the panel's user reads them; the
// JSON keeps the signed numbers.
TEST(StatusLine, ShowsSouthAndWestByTheirLetters) {
  BlockView v;
  v.state = 'A';
  v.north = -33.866021;
  v.east = -151.207276;
  v.angle = 90;
  v.on = 1;
  v.mode = 1;
  // The target is south but east while the fix is south and west, so a letter taken for both
  // coordinates from one sign would show.
  v.aim_north = -33.8655;
  v.aim_east = 151.2;
  EXPECT_EQ(statusLine(v, std::nullopt),
            "fix A 33.866021 S 151.207276 W 90.00 deg | run on | calculate mode | target 33.865500 S 151.200000 E");
  // lineMessages has to recognise fix and target parts with S and W as well. If it knew N and E
  // alone, these ordinary parts would be listed as messages.
  EXPECT_TRUE(lineMessages(statusLine(v, std::nullopt)).empty());

  StatusReport report;
  report.block = v;
  report.line = statusLine(v, std::nullopt);
  const nlohmann::json back = nlohmann::json::parse(statusJson(report));
  // The letters belong to the text alone: a program that reads the JSON gets the sign it can
  // compute with.
  EXPECT_EQ(back["block"]["north"], -33.866021);
  EXPECT_EQ(back["block"]["east"], -151.207276);
  EXPECT_EQ(back["block"]["aim_north"], -33.8655);
  EXPECT_EQ(back["status_line"], report.line);
}

// The fix source's warning, written in pieces as a program writes its log.
TEST(LogWatch, FindsWordsWrittenSinceTheLastLookEvenAcrossTwoReads) {
  // The watch looks for one phrase in a log that keeps growing. The phrase is cut in two by the
  // appends, so the watch has to remember the end of what it read before and cannot search each
  // new piece by itself.
  support::TempDir dir;
  const std::string log = dir.file("GPS.log");
  LogWatch watch(log, "warning: sentences in another layout");
  EXPECT_FALSE(watch.look()) << "no log yet";
  // The stream is a temporary that closes at the end of the statement, so the text is in the file
  // before the next look.
  auto append = [&](const std::string& text) { std::ofstream(log, std::ios::app) << text; };
  // The piece ends within the phrase, after "sentences in ". Nothing is found yet, and the rest
  // follows with the next append.
  append("\n\n***** gpsdata *****\n$GPRMC,085120.00,A,3539.12345,S,...\nGPS: warning: sentences in ");
  EXPECT_FALSE(watch.look());
  append("another layout than the fixed columns (S at column 30): ...\n");
  EXPECT_TRUE(watch.look());
  append("***** effective gpsdata *****\n");
  EXPECT_TRUE(watch.look()) << "it lasts";
  // A restarted program: what came before does not count.
  watch.forget();
  // The earlier warning is still in the file. After forget() only what is appended from then on
  // can match.
  EXPECT_FALSE(watch.look());
  append("GPS: warning: sentences in another layout than the fixed columns (W at column 44): ...\n");
  EXPECT_TRUE(watch.look());
}

TEST(StatusLine, ACourseResultIsOldFiveSecondsAfterItCameUnlessNavbridgeCountsAnotherAlike) {
  BlockView v;
  v.state = 'A';
  v.on = 1;
  v.mode = 1;
  Watch watch;
  // The two last arguments are Navbridge's counts, of fixes and of course results. The block has
  // no direction yet, so there is no course, and no age however late it is asked for.
  watch.look(v, 0, 1, 0);
  EXPECT_FALSE(watch.lastCourse()) << "no course yet";
  EXPECT_FALSE(watch.courseAge(100));
  v.distance = 453.3;
  v.turn_angle = 17.1;
  v.direction = 'S';
  // The course count goes from 0 to 1 at 10 s, which is when the result came. The looks after it
  // raise only the count of fixes and do not renew the course.
  watch.look(v, 10, 2, 1);
  watch.look(v, 15, 3, 1);
  EXPECT_FALSE(watch.courseAge(15)) << "five seconds is not old yet";
  watch.look(v, 22, 4, 1);
  // courseAge() stays empty until the result is more than five seconds old and then gives its full
  // age, 22 - 10 = 12 s. That is what lets statusLine add "12 s ago" to an old course only.
  ASSERT_TRUE(watch.courseAge(22));
  EXPECT_EQ(*watch.courseAge(22), 12);
  // The same numbers again, but counted: a new result.
  watch.look(v, 23, 5, 2);
  // The result counted at 23 s is 4 s old here, so it has no age to show, although its numbers are
  // those of 10 s.
  EXPECT_FALSE(watch.courseAge(27));
  EXPECT_EQ(watch.lastCourse(), 23);
  // Another result without counts, told by its numbers.
  Watch uncounted;
  uncounted.look(v, 30);
  v.distance = 440.0;
  // Without counts, a changed distance is what marks a new result. A result with the same numbers
  // could not be told from the old one this way.
  uncounted.look(v, 40);
  EXPECT_EQ(uncounted.lastCourse(), 40);
}

// Calls parseOptions as main would, with the program name in front. The words are taken by value
// because parseOptions wants writable char pointers, and the copy keeps their storage alive during
// the call.
Options parse(std::vector<std::string> words) {
  words.insert(words.begin(), "navsys");
  std::vector<char*> argv;
  // The pointers are collected after the insert above: inserting moves the strings, and pointers
  // taken earlier could dangle.
  for (std::string& w : words) argv.push_back(w.data());
  return parseOptions(static_cast<int>(argv.size()), argv.data());
}

// The words refused with a message that starts with `says`.
void expectRefused(const std::vector<std::string>& words, const std::string& says) {
  // The words are joined again for the failure messages only, so that a failing row shows the
  // command line it stands for.
  std::string line;
  for (const std::string& w : words) line += " " + w;
  try {
    // Another exception than UsageError is not caught and fails the calling test, so the kind of
    // the error is checked as well as its text.
    parse(words);
    ADD_FAILURE() << "navsys" << line << " was taken";
  } catch (const UsageError& error) {
    EXPECT_EQ(std::string(error.what()).rfind(says, 0), 0u) << "navsys" << line << ": " << error.what();
  }
}

TEST(CommandLine, NmeaFieldsSetsTheKeysOfBothFixSourcesAndAnOptionStillWins) {
  // The option is a short form for two keys, which stand first in the list, with those given by -o
  // after them. Here gps.read is present twice, and the later entry, first-line, is the one that
  // is to win.
  EXPECT_EQ(parse({"up", "--nmea-fields", "-o", "gps.read:first-line"}).rtc_options,
            (std::vector<std::string>{"gps.read:next-rmc", "rmc.layout:fields", "gps.read:first-line"}));
  EXPECT_TRUE(parse({"up"}).rtc_options.empty());
  EXPECT_THROW(parse({"status", "--nmea-fields"}), UsageError);
}

// After --nmea-fields's keys, so that its gps.read gives way; an option still wins.
TEST(CommandLine, EveryFixSetsTheKeysOfGPSAndTheTrackLog) {
  // The pair goes into the expected lists below. With both options the order is next-rmc, fields,
  // every-rmc, yes, and then the -o key. So gps.read ends as every-rmc, and track_log.every_fix as
  // the "no" of the command line.
  const std::vector<std::string> every = {"gps.read:every-rmc", "track_log.every_fix:yes"};
  EXPECT_EQ(parse({"up", "--every-fix"}).rtc_options, every);
  EXPECT_EQ(parse({"up", "--every-fix", "--nmea-fields", "-o", "track_log.every_fix:no"}).rtc_options,
            (std::vector<std::string>{"gps.read:next-rmc", "rmc.layout:fields", every[0], every[1],
                                      "track_log.every_fix:no"}));
  EXPECT_TRUE(parse({"up", "--every-fix"}).every_fix);
  EXPECT_THROW(parse({"down", "--every-fix"}), UsageError);
}

// A replay's source keeps no count of its fixes: the line leaves it out.
TEST(StatusLine, EveryFixCountsWhatIsKnown) {
  // An empty optional means that the number is not known and its part is dropped. A zero is known
  // and is printed, as in "fixes 0, logged 0".
  struct Case {
    std::optional<long> came, logged;
    const char* text;
  };
  for (const Case& c : {Case{120, 118, "fixes 120, logged 118"}, Case{std::nullopt, 58, "logged 58"},
                        Case{3, std::nullopt, "fixes 3"}, Case{0, 0, "fixes 0, logged 0"}})
    EXPECT_EQ(fixCountsText(c.came, c.logged), c.text);
}

// The device after --receiver is optional, so the parser has to look at the next word to decide.
// "/dev/ttyACM0" is taken as the device, while a word that is an option is left to be parsed on
// its own.
TEST(CommandLine, ReceiverTakesADeviceAndASpeedOfGPSsKeys) {
  EXPECT_EQ(parse({"up", "--receiver", "/dev/ttyACM0", "--baud", "9600"}).receiver_device, "/dev/ttyACM0");
  EXPECT_EQ(parse({"up", "--receiver", "--baud", "9600"}).baud, "9600");
  EXPECT_EQ(parse({"up", "--receiver", "--start"}).receiver_device, "") << "an option is no device";
  // A device set by its key is kept apart from the one named after --receiver: it is found in
  // configured_device.
  EXPECT_EQ(parse({"up", "--receiver", "-o", "gps.device:/dev/ttyS1"}).configured_device, "/dev/ttyS1");
  // Refused in turn: a speed not in the list, a speed without --receiver, a speed by key that is
  // no number, an empty device by key, and a speed for another command than up.
  const std::vector<std::vector<std::string>> refused = {
      {"up", "--receiver", "--baud", "56000"},
      {"up", "--baud", "9600"},
      {"up", "--receiver", "-o", "gps.baud:fast"},
      {"up", "-o", "gps.device:"},
      {"down", "--baud", "9600"},
  };
  for (const auto& words : refused) EXPECT_THROW(parse(words), UsageError) << words.back();
  // These words already threw in the loop above, so this block needs no failure of its own for the
  // case that nothing is thrown. It only compares the whole message.
  try {
    parse({"up", "--receiver", "--baud", "56000"});
  } catch (const UsageError& error) {
    EXPECT_STREQ(error.what(), "--baud 56000: expected one of 4800, 9600, 19200, 38400, 57600, 115200, 230400");
  }
}

// A network source is no path: taken as it is named, and refused with its
// form when malformed, whether named by --receiver or by gps.device.
TEST(CommandLine, ReceiverTakesNetworkSourcesAsTheyAreNamed) {
  // Three forms are taken over unchanged: gpsd with a device path behind the port, TCP with a host
  // and a port, and UDP with a port and no host.
  for (const char* source : {"gpsd://127.0.0.1:2947/dev/ttyACM0", "tcp://127.0.0.1:10110", "udp://:10110"})
    EXPECT_EQ(parse({"up", "--receiver", source}).receiver_device, source);
  // Port 0 is outside 1 to 65535. The source comes by way of -o here, so the key must go through
  // the same check as the option.
  EXPECT_THROW(parse({"up", "--receiver", "-o", "gps.device:udp://:0"}), UsageError);
  try {
    parse({"up", "--receiver", "tcp://127.0.0.1"});
    ADD_FAILURE() << "a TCP source without a port was taken";
  } catch (const UsageError& error) {
    EXPECT_STREQ(error.what(),
                 "--receiver tcp://127.0.0.1: expected tcp://HOST:PORT, the port a number from 1 to 65535");
  }
}

TEST(CommandLine, TakesTheOptionsOfEachCommandAndRefusesTheRest) {
  // One long command line checks that the options do not disturb each other. The later ones take
  // other combinations, such as the host for down.
  const Options o = parse({"up", "--modules", "--compact", "--target", "35.5,139.25", "-o", "exec_cxt.periodic.rate:20",
                           "--nameserver", "10.0.0.2:2809", "--run-dir", "/r"});
  EXPECT_TRUE(o.modules);
  EXPECT_TRUE(o.compact);
  ASSERT_TRUE(o.target);
  // A target is a pair of north and east, so second is the east value.
  EXPECT_EQ(o.target->second, 139.25);
  EXPECT_EQ(o.rtc_options, std::vector<std::string>{"exec_cxt.periodic.rate:20"});
  EXPECT_EQ(o.nameserver, "10.0.0.2:2809");
  EXPECT_EQ(o.run_dir, "/r");
  EXPECT_EQ(parse({"up", "--host", "rover", "--run-dir", "/r"}).host, "rover");
  EXPECT_EQ(parse({"down", "--host", "rover"}).host, "rover");
  EXPECT_TRUE(parse({"down", "--all"}).all_hosts);

  // The rows cover no command, an unknown command, options that exclude each other, half a target,
  // a waiting time of 0, a key without a value, a missing value and options of another command.
  // "../a" is refused as a host name because it would lead out of a directory if it were used in a
  // path.
  const std::vector<std::vector<std::string>> refused = {
      {},
      {"begin"},
      {"up", "--receiver", "--replay", "f"},
      {"up", "--target", "35.5"},
      {"up", "--wait", "0"},
      {"up", "-o", "novalue"},
      {"up", "--replay"},
      {"down", "--modules"},
      {"status", "--receiver"},
      {"up", "--colour"},
      {"down", "--host", "a", "--all"},
      {"down", "--host", "../a"},
      {"status", "--host", "a"},
      {"up", "--all"},
  };
  for (const auto& words : refused) {
    std::string line;
    for (const std::string& w : words) line += " " + w;
    // UsageError is asked for and not any exception, so a crash deeper in the parser does not pass
    // as a refusal.
    EXPECT_THROW(parse(words), UsageError) << "navsys" << line;
  }
}

TEST(CommandLine, MapTakesAPictureAndTilesAndUpStartsTheMapWithTiles) {
  const Options map = parse({"map", "--png", "m.png", "--tiles", "t.mbtiles", "--run-dir", "/r"});
  EXPECT_EQ(map.command, Command::Map);
  EXPECT_EQ(map.png, "m.png");
  EXPECT_EQ(map.tiles, "t.mbtiles");
  const Options up = parse({"up", "--map", "--tiles", "t.mbtiles"});
  EXPECT_TRUE(up.map);
  EXPECT_EQ(up.tiles, "t.mbtiles");
  EXPECT_FALSE(parse({"up"}).map);
  // The map command needs --png, with or without tiles, and has no use for --map. For up, --tiles
  // is taken only together with --map, and --png not at all.
  for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{{"map"},
                                                                                     {"map", "--tiles", "t"},
                                                                                     {"map", "--png", "m", "--map"},
                                                                                     {"up", "--tiles", "t"},
                                                                                     {"up", "--png", "m"},
                                                                                     {"status", "--tiles", "t"}})
    EXPECT_THROW(parse(words), UsageError) << words[0] << " " << words[1];
}

TEST(CommandLine, StatusTakesJsonAndLogsAProgramAndFollowing) {
  EXPECT_TRUE(parse({"status", "--json"}).json);
  const Options logs = parse({"logs", "-f", "Waycalc", "--run-dir", "/r"});
  EXPECT_EQ(logs.command, Command::Logs);
  EXPECT_TRUE(logs.follow);
  EXPECT_EQ(logs.program, "Waycalc");
  // Without a name the program stays empty, which is no error. The first refused row below shows
  // that two names are one too many.
  EXPECT_TRUE(parse({"logs"}).program.empty());
  for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{{"logs", "Waycalc", "Navbridge"},
                                                                                     {"logs", "--json"},
                                                                                     {"status", "-f"},
                                                                                     {"up", "--json"},
                                                                                     {"down", "--json"}})
    EXPECT_THROW(parse(words), UsageError) << words[0] << " " << words[1];
}

// Each program of the shipped system, not answering, is told with what
// the system lacks meanwhile; a manager with modules with what each lacks.
TEST(StatusLine, AProgramNotAnsweringIsToldWithWhatTheSystemLacks) {
  const SystemFile file = readSystemFile(SYSTEM_FILE);
  // source is the fix source the system file is resolved for. The row for GPS needs another one
  // than that for Fixreplay, because each is the fix source only in its own system.
  struct Row {
    Role role;
    const char* name;
    std::vector<std::string> types;
    const char* source;
    const char* told;
  } rows[] = {
      {Role::Program, "Fixreplay", {"Fixreplay"}, "Fixreplay", "Fixreplay not answering: fixes do not come"},
      {Role::Program, "GPS", {}, "GPS", "GPS not answering: fixes do not come"},
      {Role::Program, "Waycalc", {"Waycalc"}, "Fixreplay", "Waycalc not answering: no course results"},
      {Role::Program, "Navbridge", {"Navbridge"}, "Fixreplay", "Navbridge not answering: the panel gets nothing"},
      {Role::Program, "Trackscribe", {"Trackscribe"}, "Fixreplay", "Trackscribe not answering: fixes are not logged"},
      {Role::Manager,
       "rtc-manager",
       {"Waycalc", "Trackscribe"},
       "Fixreplay",
       "rtc-manager not answering: no course results, fixes are not logged"},
      {Role::Helper, "Navpanel", {}, "Fixreplay", "Navpanel not answering: the operator's window stands still"},
      {Role::Helper, "seghold", {}, "Fixreplay", "seghold not answering: the block cannot be released"},
      {Role::Simulator, "nmea-sim", {}, "GPS", "nmea-sim not answering: fixes do not come"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Process p;
    p.role = row.role;
    p.name = row.name;
    p.types = row.types;
    // lacksOf gives what is missing, from the role, name and types of the process, and
    // notAnswering puts it behind the name. For the manager the parts follow its types: Waycalc
    // gives "no course results" and Trackscribe "fixes are not logged", joined by a comma.
    EXPECT_EQ(notAnswering(p.name, lacksOf(file.resolved(row.source), p)), row.told);
  }
}

TEST(StatusLine, ItsMessagesAreThePartsBesideFixOrderModeTargetAndCourse) {
  // A line is taken apart at " | ", so commas do not divide: "Waycalc restarting in 1.0 s, seghold
  // gone" stays one message. "no fix yet" is ordinary and left out, while "no fix for 7 s" is a
  // message. The parts about the block key and the vehicle's distance are left out too.
  const struct {
    const char* line;
    std::vector<std::string> messages;
  } cases[] = {
      {"fix A 35.680700 N 139.764800 E 270.00 deg | run on | calculate mode | target 35.690000 N 139.780000 E | "
       "course 1234.6 m, turn -12.3 deg, L, 12 s ago",
       {}},
      {"no fix yet | run off | measure mode", {}},
      {"no fix for 7 s | run on | measure mode | sentences in another layout: try --nmea-fields",
       {"no fix for 7 s", "sentences in another layout: try --nmea-fields"}},
      {"fix V 0.000000 N 0.000000 E 0.00 deg | run on | measure mode | Waycalc restarting in 1.0 s, seghold gone",
       {"Waycalc restarting in 1.0 s, seghold gone"}},
      {"no shared block", {"no shared block"}},
      {"no fix yet | run on | calculate mode | block key 0x7229001b: 0x72290006 was held by another user's segment "
       "(uid 65534) | vehicle 23.4 m from the target | track log: disk full, 3 fixes lost",
       {"track log: disk full, 3 fixes lost"}},
  };
  for (const auto& c : cases) EXPECT_EQ(lineMessages(c.line), c.messages) << c.line;
}

// The JSON of a report, parsed back: strings escaped, what is not a number null.
TEST(StatusJson, ParsesBackWithEveryFieldAndNoNumberThatIsNone) {
  StatusReport report;
  // The quotes and the backslash would break the JSON if they were written as they are. Parsing
  // the text again is what proves the escaping, as does the tab in the line below.
  report.run_dir = "/run \"dir\"\\x";
  report.nameserver = "127.0.0.1:2809";
  report.navsys_pid = 42;
  report.navsys_running = true;
  // The values are, in order, the name, role, state, pid, restarts, uptime, log and components.
  // The uptime is empty for a program that is restarting and has to become null.
  ProgramReport waycalc{"Waycalc", "program", "restarting", 77, 2, std::nullopt, "/r/logs/Waycalc.log", {}};
  waycalc.components.push_back({"vm/Waycalc0", "Waycalc", "not answering"});
  ProgramReport panel{"Navpanel", "helper", "running", 78, 0, 12.5, "/r/logs/Navbridge.log", {}};
  report.programs = {waycalc, panel};
  BlockView block;
  block.state = 'A';
  block.north = 35.5;
  // JSON has no way to write NaN, so this field must come out as null. Printed as a number it
  // would make the whole text unreadable to a parser.
  block.east = std::nan("");
  block.on = 1;
  report.block = block;
  report.line = "fix A\tnorth | run on | Waycalc restarting in 1.0 s";
  report.messages = {"Waycalc restarting in 1.0 s"};
  report.block_key = "0x7229001b";
  report.vehicle_distance = 23.4;

  const nlohmann::json back = nlohmann::json::parse(statusJson(report));
  EXPECT_EQ(back["run_dir"], report.run_dir);
  EXPECT_EQ(back["nameserver"]["address"], "127.0.0.1:2809");
  EXPECT_EQ(back["navsys"]["pid"], 42);
  ASSERT_EQ(back["programs"].size(), 2u);
  EXPECT_EQ(back["programs"][0]["state"], "restarting");
  EXPECT_EQ(back["programs"][0]["restarts"], 2);
  EXPECT_TRUE(back["programs"][0]["uptime"].is_null());
  EXPECT_EQ(back["programs"][0]["components"][0]["state"], "not answering");
  EXPECT_EQ(back["programs"][1]["uptime"], 12.5);
  EXPECT_EQ(back["block"]["state"], "A");
  EXPECT_EQ(back["block"]["north"], 35.5);
  EXPECT_TRUE(back["block"]["east"].is_null());
  // The direction of a fresh BlockView is 0, which is no letter to print, so the field is null and
  // not a string with a zero byte.
  EXPECT_TRUE(back["block"]["direction"].is_null()) << "no direction yet";
  EXPECT_EQ(back["status_line"], report.line);
  EXPECT_EQ(back["messages"], nlohmann::json::array({"Waycalc restarting in 1.0 s"}));
  EXPECT_EQ(back["block_key"], "0x7229001b");
  EXPECT_EQ(back["vehicle"]["distance"], 23.4);

  report.block.reset();
  report.vehicle_distance.reset();
  // The parsed value is const, and its operator[] needs a key that exists. So these checks ask for
  // "block" and "vehicle" to be there with null, not to be left out.
  const nlohmann::json without = nlohmann::json::parse(statusJson(report));
  EXPECT_TRUE(without["block"].is_null());
  EXPECT_TRUE(without["vehicle"].is_null()) << "no simulated vehicle";
  // With nothing running the same keys are still found: the programs are an empty array and navsys
  // is null, so a reader needs no second format.
  const nlohmann::json nothing = nlohmann::json::parse(nothingRunsJson("/r"));
  EXPECT_TRUE(nothing["programs"].empty());
  EXPECT_TRUE(nothing["navsys"].is_null());
}

// The route as the issue's JSON has it, read back from the files navsys up
// writes; none without them.
TEST(StatusJson, TellsTheRouteFromTheRunDirectorysFiles) {
  support::TempDir dir;
  route::Progress progress;
  // active counts from 0 inside the program and from 1 in the JSON: 2 here is the third waypoint
  // and is told as 3.
  progress.active = 2;
  const route::Route r = {{-33.8, 151.2, "A"}, {-33.9, 151.2, ""}, {-34, 151.2, "C d"}};
  writeRunFile(routeStatePath(dir.path()), route::routeStateText(r, progress, route::Following::following, 25));
  // Each line holds the index, the time, the distance and the name. The second waypoint has no
  // name, so its line ends in a blank and must still be read, with an empty string as the name.
  writeRunFile(routeReachedPath(dir.path()), "1 2026-12-21T10:00:01.250Z 3.4 A\n2 2026-12-21T10:00:09.000Z 24.9 \n");
  StatusReport report;
  report.route = readRouteReport(dir.path());
  ASSERT_TRUE(report.route);
  const nlohmann::json back = nlohmann::json::parse(statusJson(report));
  EXPECT_EQ(back["route"], nlohmann::json::parse(R"({"waypoints": 3, "active": 3, "complete": false, "reached": [
                {"index": 1, "name": "A", "time": "2026-12-21T10:00:01.250Z", "distance_m": 3.4},
                {"index": 2, "name": "", "time": "2026-12-21T10:00:09.000Z", "distance_m": 24.9}]})"))
      << back["route"].dump(2);
  progress.complete = true;
  writeRunFile(routeStatePath(dir.path()), route::routeStateText(r, progress, route::Following::complete, 25));
  EXPECT_TRUE(readRouteReport(dir.path())->complete);

  // The reached file is left in place. The state file alone decides whether there is a route, so
  // what was reached before does not bring one back.
  std::remove(routeStatePath(dir.path()).c_str());
  EXPECT_FALSE(readRouteReport(dir.path())) << "no route without its state file";
  report.route.reset();
  EXPECT_TRUE(nlohmann::json::parse(statusJson(report))["route"].is_null());
  EXPECT_TRUE(nlohmann::json::parse(nothingRunsJson("/r"))["route"].is_null());
}

// --route reads its file before anything starts and makes the first
// waypoint the target; navsys route takes a FILE and a radius.
TEST(CommandLine, RouteReadsItsFileFirstAndTakesAnArrivalRadiusAboveZero) {
  support::TempDir dir;
  // The comment line is no waypoint and the second position has no name, so two waypoints are
  // expected, the first called Quay.
  const std::string file = dir.write("r.txt", "# two\n-33.8688,151.2093 Quay\n-33.87,151.21\n");
  const Options o = parse({"up", "--route", file});
  ASSERT_EQ(o.route.size(), 2u);
  EXPECT_EQ(o.route[0].name, "Quay");
  ASSERT_TRUE(o.target) << "the first waypoint entered as the target";
  EXPECT_EQ(o.target->first, -33.8688);
  EXPECT_EQ(o.arrival_radius, 10) << "the default";
  EXPECT_EQ(parse({"up", "--route", file, "--arrival-radius", "2.5"}).arrival_radius, 2.5);
  // --simulate needs a target, and here the route supplies it: the first waypoint is entered as
  // the target before that rule is checked. As it lies south, the field layout is chosen as well.
  const Options drive = parse({"up", "--simulate", "--route", file});
  EXPECT_TRUE(drive.fields_for_south_or_west) << "a route south of the equator reads the field layout";
  const Options given = parse({"route", file, "--arrival-radius", "40", "--run-dir", "/r"});
  EXPECT_EQ(given.command, Command::Route);
  EXPECT_EQ(given.route.size(), 2u);
  // The route command hands its waypoints to a navsys that is already running, so it leaves the
  // target empty where up fills it.
  EXPECT_FALSE(given.target) << "nothing entered by the command line itself";
  EXPECT_EQ(given.arrival_radius, 40);

  // dir.write runs while the row is built and returns the path, so bad.txt exists before the
  // parser reads it. Its second line, "1,x B", is reported with the position alone, without the
  // name. "ten" and "0" get different messages, as one is no number and the other is a number out
  // of range.
  const struct {
    std::vector<std::string> words;
    std::string says;
  } refused[] = {
      {{"up", "--route", file, "--arrival-radius", "0"}, "--arrival-radius wants a radius above 0 metres, not \"0\""},
      {{"up", "--route", file, "--arrival-radius", "-5"}, "--arrival-radius wants a radius above 0 metres, not \"-5\""},
      {{"up", "--route", file, "--arrival-radius", "ten"}, "--arrival-radius wants a number, not \"ten\""},
      {{"up", "--arrival-radius", "5"}, "--arrival-radius belongs to --route"},
      {{"up", "--route", file, "--target", "1,1"},
       "--route and --target exclude each other: the route's first waypoint is the target"},
      {{"up", "--route", dir.file("none.gpx")},
       "cannot read the route file " + dir.file("none.gpx") + ": No such file or directory"},
      {{"up", "--route", dir.write("bad.txt", "1,1\n1,x B\n")},
       dir.file("bad.txt") + ":2: \"1,x\" is not a position: it takes " + geo::position_forms},
      {{"route"}, "navsys route wants a route FILE"},
      {{"route", file, "other"}, "unknown option other for navsys route"},
      {{"route", file, "--simulate"}, "--simulate belongs to navsys up"},
      {{"status", "--route", file}, "--route belongs to navsys up"},
  };
  for (const auto& r : refused) expectRefused(r.words, r.says);
}

// No navsys up in the run directory: nothing to hand the route to, said,
// and no request left behind for a later one to take.
TEST(RouteCommand, WithoutARunningSystemIsRefused) {
  support::TempDir dir;
  const std::string file = dir.write("r.txt", "1,1\n");
  Options o = parse({"route", file, "--run-dir", dir.path()});
  // Starts collecting what goes to stderr. It has to be ended by GetCapturedStderr before anything
  // is checked, or later output would be swallowed too.
  testing::internal::CaptureStderr();
  // The refusal is an exit code of 1 and a message on stderr, not an exception, since the command
  // line itself was valid.
  EXPECT_EQ(giveRoute(o), 1);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("navsys: error: no navsys up runs in "), std::string::npos) << said;
  EXPECT_NE(said.find(" to follow the route of " + file), std::string::npos) << said;
  EXPECT_NE(access(routeRequestPath(dir.path()).c_str(), F_OK), 0);
}

// A route handed over that cannot be followed is refused in route.refused,
// its request taken away; what an earlier run left of a route goes first.
TEST(RouteFollower, RefusesAHandedRouteItCannotFollowAndSaysWhy) {
  support::TempDir dir;
  navsys::Run run;
  run.dir = dir.path();
  // This has to be written before the follower is made, because it is the constructor that removes
  // it. Otherwise the status would show a finished route of the run before.
  writeRunFile(routeStatePath(dir.path()), "route 1 1 complete 10\nwpt 1 1 1 10 reached old\n");
  Block block(dir.path());  // no keeper: no block
  RouteFollower follower(run, block);
  EXPECT_NE(access(routeStatePath(dir.path()).c_str(), F_OK), 0) << "an earlier run's route";
  const struct {
    const char* legend;
    std::string request, says;
  } cases[] = {
      {"no radius", "1,1 a\n", routeRequestPath(dir.path()) + ":1: no radius above 0 metres"},
      {"a radius of 0", "radius 0\n1,1 a\n", routeRequestPath(dir.path()) + ":1: no radius above 0 metres"},
      {"no waypoint", "radius 10\n# none\n",
       routeRequestPath(dir.path()) + ": no waypoint in it (one position a line, then an optional name)"},
      {"no block", routeRequestText({{1, 1, "a"}}, 10),
       "no shared block in " + dir.path() + " to enter the targets in"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.legend);
    // The request is written anew for each row, because takeRequest removes it even when it
    // refuses the route. Left in place, it would be refused again at the next look.
    writeRunFile(routeRequestPath(dir.path()), c.request);
    testing::internal::CaptureStderr();
    follower.takeRequest();
    // The whole of stderr is compared, so a second line or a repeated message fails too. The same
    // reason, without the words in front, goes into the refused file, where a new refusal replaces
    // the one before.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "navsys: refused a route handed over: " + c.says + "\n");
    EXPECT_NE(access(routeRequestPath(dir.path()).c_str(), F_OK), 0) << "the request is taken";
    EXPECT_EQ(support::readFile(routeRefusedPath(dir.path())), c.says + "\n");
    EXPECT_FALSE(follower.following());
    EXPECT_EQ(follower.note(BlockView()), "");
  }
  std::remove(routeRefusedPath(dir.path()).c_str());
  // The refused file was removed just above, so its absence afterwards shows that a look without a
  // request writes nothing.
  follower.takeRequest();  // nothing handed over: nothing said
  EXPECT_NE(access(routeRefusedPath(dir.path()).c_str(), F_OK), 0);
}

// A segment of the test's under `key`, removed by its id at the end.
class TestSegment {
 public:
  // IPC_EXCL makes shmget fail if the key is taken already, so the test never gets hold of a
  // segment it did not make and would later remove. A failure leaves id_ at -1, and the caller has
  // to check id().
  TestSegment(key_t key, std::size_t size, int mode) : id_(shmget(key, size, IPC_CREAT | IPC_EXCL | mode)) {}
  // The segment is detached first, since one marked with IPC_RMID lives on until the last process
  // has detached. Removal goes by the id, because segments outlive the process that made them.
  ~TestSegment() {
    if (address_ != nullptr) shmdt(address_);
    if (id_ >= 0) shmctl(id_, IPC_RMID, nullptr);
  }
  // A copy would hold the same id and address, and both destructors would detach and remove the
  // one segment.
  TestSegment(const TestSegment&) = delete;
  TestSegment& operator=(const TestSegment&) = delete;
  int id() const { return id_; }
  bool giveTo(uid_t uid) {
    shmid_ds info;
    // IPC_SET writes the owner, the group and the mode together. The present values are read first
    // so that only the owner changes.
    if (shmctl(id_, IPC_STAT, &info) != 0) return false;
    info.shm_perm.uid = uid;
    return shmctl(id_, IPC_SET, &info) == 0;
  }
  // shmat reports a failure with -1 as a pointer, not with null, hence the cast. Attaching for
  // reading is enough to raise the count of attached processes, which is what the "in use" case
  // needs.
  bool attach() { return (address_ = shmat(id_, nullptr, SHM_RDONLY)) != reinterpret_cast<void*>(-1); }

 private:
  int id_;
  void* address_ = nullptr;
};

// One way in which the key can be taken: how the segment is made, whom it is given to, whether it
// stays attached, and the words keyHolder is expected to describe it with.
struct HeldKey {
  const char* legend;
  std::size_t size;
  int mode;
  uid_t owner;  // 0: the test's own
  bool attached;
  std::string holder;
};

// Whatever holds the key of the keeper's file is left alone, and the
// file is made again until its key is free: another user's segment,
// open to all or not, and one of ours the keeper must not take either.
TEST(BlockKey, AHeldKeyIsLeftAndTheKeepersFileMadeAgainUntilOneIsFree) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a segment to another user needs root";
  // The block has 80 bytes. The rows change the owner, the size, the mode or the use of the
  // segment, and the last one has the right size, is ours and is not in use, yet must still be
  // left alone. Root may write in spite of mode 0400, so that row can be told only by the mode
  // itself.
  const HeldKey cases[] = {
      {"another user's", 80, 0600, 65534, false, "another user's segment (uid 65534)"},
      {"another user's, open to all", 80, 0666, 65534, false, "another user's segment (uid 65534)"},
      {"too small", 40, 0600, 0, false, "a segment of 40 bytes, not the block's 80"},
      {"read-only", 80, 0400, 0, false, "a segment the keeper may not write (mode 0400)"},
      {"in use", 80, 0600, 0, true, "a segment in use (nattch 1)"},
      {"left by another run", 80, 0666, 0, false, "a segment of ours that is not this run's block"},
  };
  for (const HeldKey& c : cases) {
    support::TempDir dir;
    const std::string keeper = dir.write("seghold", "the keeper");
    // The key comes from the keeper's file as it is now, so the file must exist before this line,
    // and the segment is then put under exactly the key that freeBlockKey will try first.
    const key_t first = Block(dir.path()).key();
    TestSegment held(first, c.size, c.mode);
    ASSERT_GE(held.id(), 0) << c.legend << ": " << std::strerror(errno);
    if (c.owner != 0) {
      ASSERT_TRUE(held.giveTo(c.owner)) << c.legend << ": " << std::strerror(errno);
    }
    if (c.attached) {
      ASSERT_TRUE(held.attach()) << c.legend << ": " << std::strerror(errno);
    }

    int made = 0;
    // The callback stands in for installing the keeper again. It writes the new file beside the
    // old one and renames it, so the two exist together and the new one has another inode, and
    // with it normally another key. Writing into the old file would give the same held key each
    // time.
    const BlockKey chosen = freeBlockKey(dir.path(), [&] {
      ++made;
      support::writeFile(keeper + ".new", "the keeper");
      std::rename((keeper + ".new").c_str(), keeper.c_str());
    });
    EXPECT_EQ(chosen.refused, std::optional<key_t>(first)) << c.legend;
    EXPECT_EQ(chosen.holder, c.holder) << c.legend;
    EXPECT_NE(chosen.key, first) << c.legend;
    // The key is derived once more from the file now in the directory. If the file were replaced
    // after the key was chosen, the keeper and the other programs would come to different blocks.
    EXPECT_EQ(chosen.key, Block(dir.path()).key()) << c.legend << ": not the key of the file there now";
    EXPECT_FALSE(keyHolder(chosen.key)) << c.legend;
    // The file that was there at the start counts as a try. With one new file made is 1 and tries
    // is 2. It can be more when the next key is held as well.
    EXPECT_EQ(chosen.tries, made + 1) << c.legend;
    shmid_ds info;
    // The segment is asked for by its id, which works only while it exists, so this shows that
    // freeBlockKey did not remove it. The count of attached processes below shows that it did not
    // stay attached either.
    ASSERT_EQ(shmctl(held.id(), IPC_STAT, &info), 0) << c.legend << ": the held segment is gone";
    EXPECT_EQ(info.shm_nattch, c.attached ? 1u : 0u) << c.legend;
    EXPECT_EQ(keyChangeMessage(chosen), "the block's key " + keyText(first) + " was held by " + c.holder + "; using " +
                                            keyText(chosen.key) + ", the key of seghold made anew (" +
                                            std::to_string(chosen.tries) + " files made)")
        << c.legend;
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files.push_back(entry.path().filename());
    // The directory holds seghold and nothing else, so no temporary file was left behind. With a
    // single name expected, the unspecified order of the directory listing does not matter.
    EXPECT_EQ(files, std::vector<std::string>{"seghold"}) << c.legend;
  }
}

TEST(BlockKey, AFreeKeyIsKeptWithTheFileAsItIs) {
  support::TempDir dir;
  dir.write("seghold", "the keeper");
  // Tests beside this one hold segments at keys of their own files; once such
  // a file is renamed over, its inode (and so its key) can come to this file.
  // A new file has a new inode: take one whose key nobody holds, keeping the
  // ones tried so that their inodes are not handed back.
  for (int tries = 0; keyHolder(Block(dir.path()).key()) && tries < 100; ++tries) {
    // The tried file is renamed and not removed, since a freed inode could be given to the next
    // file, which would then have the same held key again.
    const std::string aside = dir.path() + "/tried" + std::to_string(tries);
    std::rename((dir.path() + "/seghold").c_str(), aside.c_str());
    dir.write("seghold", "the keeper");
  }
  // The loop also ends after 100 tries. This check separates that case from a mistake in
  // freeBlockKey, which the rest of the test is about.
  ASSERT_FALSE(keyHolder(Block(dir.path()).key())) << "no free key for a new file after 100 tries";
  bool made = false;
  const BlockKey chosen = freeBlockKey(dir.path(), [&] { made = true; });
  // With a free key the keeper's file must not be made again, so the callback is not called, and
  // tries stays at 1 for the file that was there. With nothing refused, the message is empty.
  EXPECT_FALSE(made);
  EXPECT_EQ(chosen.key, Block(dir.path()).key());
  EXPECT_FALSE(chosen.refused);
  EXPECT_EQ(chosen.tries, 1);
  EXPECT_EQ(keyChangeMessage(chosen), "");
}

TEST(BlockKey, NoKeeperFileIsToldWithItsPath) {
  support::TempDir dir;
  try {
    // The callback does nothing, and it is not asked to make the missing file: with no file there
    // is no key to begin with, and the error gives the path and the system's reason.
    freeBlockKey(dir.path(), [] {});
    ADD_FAILURE() << "no error";
  } catch (const Failure& error) {
    EXPECT_EQ(std::string(error.what()),
              "cannot derive the shared block's key from " + dir.path() + "/seghold: No such file or directory");
  }
}

}  // namespace

namespace {

TEST(CommandLine, SimulateDrivesAVehicleToTheTargetFromAStartInRange) {
  // The positions start with a minus sign and still have to be read as values of --target and
  // --from, not as options.
  const Options o = parse({"up", "--simulate", "--target", "-33.8713,151.2062", "--from", "-33.8688,151.2093",
                           "--heading", "80", "--speed", "7"});
  EXPECT_TRUE(o.simulate);
  // --simulate turns on two other options by itself. The lines on the plain target below make sure
  // that neither is turned on without it.
  EXPECT_TRUE(o.receiver) << "GPS reads the simulated receiver";
  EXPECT_TRUE(o.start) << "START pressed";
  ASSERT_TRUE(o.from);
  EXPECT_EQ(o.from->first, -33.8688);
  EXPECT_EQ(o.heading, 80);
  EXPECT_EQ(o.speed, 7);
  const Options plain = parse({"up", "--target", "35.5,139.25"});
  EXPECT_FALSE(plain.simulate) << "a target alone keeps its meaning";
  EXPECT_FALSE(plain.receiver);
  EXPECT_FALSE(plain.start);

  // The values lie just outside their limits, such as 180.5 for 180 and -90.1 for -90. The range
  // of a target is checked without --simulate too. The other rows are options that need --simulate
  // or cannot go with it.
  const struct {
    std::vector<std::string> words;
    const char* says;
  } refused[] = {
      {{"up", "--simulate"}, "--simulate needs --target NORTH,EAST"},
      {{"up", "--simulate", "--target", "91,0"},
       "--target 91,0 is out of range: north from -90 to 90, east from -180 to 180"},
      {{"up", "--target", "0,180.5"}, "--target 0,180.5 is out of range: north from -90 to 90, east from -180 to 180"},
      {{"up", "--simulate", "--target", "1,1", "--from", "-90.1,0"}, "--from -90.1,0 is out of range: north from -90"},
      {{"up", "--simulate", "--target", "1,1", "--heading", "361"},
       "--heading 361 is out of range: from 0 to 360 degrees"},
      {{"up", "--simulate", "--target", "1,1", "--speed", "0"},
       "--speed 0 is out of range: from 0.5 to 100 metres a second"},
      {{"up", "--from", "1,1"}, "--from belongs to --simulate"},
      {{"up", "--speed", "5"}, "--speed belongs to --simulate"},
      {{"up", "--simulate", "--target", "1,1", "--receiver"}, "--simulate drives a simulated receiver"},
      {{"up", "--simulate", "--target", "1,1", "--replay", "f"}, "--simulate drives a simulated receiver"},
      {{"down", "--simulate"}, "--simulate belongs to navsys up"},
  };
  for (const auto& r : refused) expectRefused(r.words, r.says);
}

}  // namespace

namespace {

// The fixed layout reads every position as north and east: a simulated
// drive that may go south or west reads the field layout instead, and a
// target there in the fixed layout is warned of.
TEST(CommandLine, ADriveSouthOrWestReadsTheFieldLayoutAndATargetThereIsWarnedOf) {
  // Only the beginnings of the two notes, compared as prefixes: the first tells of a choice
  // already made, the second warns and changes nothing.
  const char* const chosen = "the simulated drive may go south or west: GPS reads the field layout";
  const char* const warned =
      "warning: the target lies south or west, and the fixed layout reads every position as "
      "north and east";
  // A degree of latitude is about 111 km, so a target at 0.0085 is 0.95 km from the equator and
  // chooses the field layout, while one at 0.0095 is 1.06 km away and does not. At 51.48 north a
  // degree of longitude is shorter, about 69 km, so the limit of 1 km lies between 0.0125 and
  // 0.0145 degrees east.
  const struct {
    std::vector<std::string> words;
    bool fields;  // the fix sources read the field layout
    const char* note;
    bool warning;
  } cases[] = {
      {{"--simulate", "--target", "-33.8713,151.2062"}, true, chosen, false},
      {{"--simulate", "--target", "51.5007,-0.1246"}, true, chosen, false},
      {{"--simulate", "--target", "35.68,139.76", "--from", "35.68,-179.9"}, true, chosen, false},
      // from 400 m south of a target 220 m north of the equator
      {{"--simulate", "--target", "0.002,139.7"}, true, chosen, false},
      // within 1 km of the equator, of 0 and of 180 degrees east
      {{"--simulate", "--target", "0.0085,139.7", "--from", "0.0125,139.7"}, true, chosen, false},
      {{"--simulate", "--target", "51.4779,0.0125"}, true, chosen, false},
      {{"--simulate", "--target", "35.68,179.9905"}, true, chosen, false},
      {{"--simulate", "--target", "0.0095,139.7", "--from", "0.0125,139.7"}, false, "", false},
      {{"--simulate", "--target", "51.4779,0.0145"}, false, "", false},
      {{"--simulate", "--target", "35.68,179.9885"}, false, "", false},
      {{"--simulate", "--nmea-fields", "--target", "-33.8713,151.2062"}, true, "", false},
      {{"--target", "-33.8713,151.2062"}, false, warned, true},
      {{"--target", "35.68,-0.1", "--replay", "f"}, false, warned, true},
      {{"--target", "-33.8713,151.2062", "--nmea-fields"}, true, "", false},
      {{"--target", "-33.8713,151.2062", "-o", "rmc.layout:fields"}, true, "", false},
      {{"--target", "35.68,139.76"}, false, "", false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> words = {"up"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    std::string line;
    for (const std::string& w : words) line += " " + w;
    SCOPED_TRACE("navsys" + line);
    const Options o = parse(words);
    // fixed_layout is the opposite of the column: it is false when the fields are read, whether by
    // --nmea-fields, by the rmc.layout key or by the choice made for a simulated drive.
    EXPECT_EQ(!o.fixed_layout, c.fields);
    if (o.simulate) {
      EXPECT_EQ(o.nmea_fields, c.fields) << "the simulated receiver sends a whole stream";
      if (c.fields) {
        // The chosen layout sets the same two keys as --nmea-fields, in front of any other, so the
        // first two entries are compared and later ones are left alone.
        EXPECT_EQ(std::vector<std::string>(o.rtc_options.begin(), o.rtc_options.begin() + 2),
                  (std::vector<std::string>{"gps.read:next-rmc", "rmc.layout:fields"}));
      }
    }
    const LayoutNote note = layoutNote(o);
    EXPECT_EQ(note.text.rfind(c.note, 0), 0u) << note.text;
    // An empty prefix fits any text, so the check above says nothing for rows without a note. This
    // one does: the note is empty exactly when the row expects none.
    EXPECT_EQ(note.text.empty(), *c.note == '\0') << note.text;
    EXPECT_EQ(note.warning, c.warning);
  }
  // An explicit fixed layout is not overruled in silence. The drive cannot work with it, so the
  // command is refused, while a target without --simulate is only warned of.
  try {
    parse({"up", "--simulate", "--target", "-33.8713,151.2062", "-o", "rmc.layout:fixed"});
    ADD_FAILURE() << "a drive south in the fixed layout was taken";
  } catch (const UsageError& error) {
    EXPECT_STREQ(error.what(),
                 "--simulate south or west, or within 1 km of the equator, of 0 or of 180 degrees east, needs the "
                 "field layout, but rmc.layout is fixed, which reads every position as north and east");
  }
}

}  // namespace

// How a program's end is told: a program the name server did not answer
// says so, the name server's own code is only a code.
TEST(ExitText, SaysHowAProgramEnded) {
  struct Row {
    navsys::Role role;
    int code;
    const char* told;
  };
  // A code above 128 follows the shell's convention for a death by signal, so 128 + 9 is told as
  // signal 9. The code 75 gets its explanation for a program and for a manager, but not for the
  // name server, which cannot wait for itself. With -1 there is no code to tell.
  const Row rows[] = {
      {navsys::Role::Program, 128 + 9, "was killed by signal 9"},
      {navsys::Role::Program, 1, "ended with exit code 1"},
      {navsys::Role::Program, 75, "ended with exit code 75 (no name server answered it)"},
      {navsys::Role::Manager, 75, "ended with exit code 75 (no name server answered it)"},
      {navsys::Role::NameServer, 75, "ended with exit code 75"},
      {navsys::Role::Program, -1, "ended"},
  };
  for (const Row& row : rows) {
    navsys::Process p;
    p.role = row.role;
    p.exit_code = row.code;
    EXPECT_EQ(navsys::exitText(p), row.told) << navsys::roleName(row.role) << " " << row.code;
  }
}

TEST(CommandLine, TheOperatorsCommandsTakeATargetOrAMode) {
  // The position comes after an option with a value, so the parser must not take "/r" for the
  // target or expect the position right after the command.
  const Options target = parse({"target", "--run-dir", "/r", "35.5,-139.25"});
  EXPECT_EQ(target.command, Command::Target);
  ASSERT_TRUE(target.target);
  EXPECT_EQ(target.target->second, -139.25);
  // The words become the numbers that the block keeps as its mode: 1 for calculate and 0 for
  // measure.
  EXPECT_EQ(parse({"mode", "calculate"}).mode, 1);
  EXPECT_EQ(parse({"mode", "measure"}).mode, 0);
  EXPECT_EQ(parse({"start"}).command, Command::Start);
  EXPECT_EQ(parse({"stop", "--run-dir", "/r"}).command, Command::Stop);
  // Refused are a missing or half position, two positions, a missing or unknown mode, a word after
  // start, and options that belong to other commands.
  for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{{"target"},
                                                                                     {"target", "35.5"},
                                                                                     {"target", "1,2", "3,4"},
                                                                                     {"mode"},
                                                                                     {"mode", "both"},
                                                                                     {"start", "now"},
                                                                                     {"stop", "--json"},
                                                                                     {"target", "1,2", "--start"}})
    EXPECT_THROW(parse(words), UsageError) << words[0] << " " << words.back();
}

TEST(StateFile, KeepsWhenTheFixAndTheCourseCame) {
  support::TempDir dir;
  State state;
  // The time has ten digits before the point, and .125 can be held exactly in a double. A stream
  // with its usual six digits would write it as 1.76633e+09 and lose hours, so the writer has to
  // keep more.
  state.fix_at = 1766331602.125;
  writeState(dir.file("navsys.state"), state);
  auto back = readState(dir.file("navsys.state"));
  ASSERT_TRUE(back);
  ASSERT_TRUE(back->fix_at);
  EXPECT_DOUBLE_EQ(*back->fix_at, 1766331602.125);
  // A time that was never set comes back as empty and not as 0, which would read as a result that
  // came in 1970.
  EXPECT_FALSE(back->course_at) << "no course result yet";
}

TEST(StatusJson, NumbersHaveTheDigitsTheyArePrintedWithAndTheAgesAreTold) {
  StatusReport report;
  report.navsys_running = true;
  // This uptime is what subtracting two times can leave behind. Printed with all its digits it
  // would be 196.29999999999995; the report has to say 196.3.
  report.programs = {{"Waycalc", "program", "running", 77, 0, 196.29999999999995, "/r/logs/Waycalc.log", {}}};
  BlockView block;
  block.state = 'A';
  block.north = 35.6812345678;
  block.east = 139.7;
  block.angle = 315.004;
  block.distance = 253.34999;
  block.direction = 'R';
  report.block = block;
  report.fix_age = 0.94999;
  const std::string text = statusJson(report);
  // The raw text is searched first, because a parser could read the long number and print it
  // shorter again, and the fault would not show in the checks below.
  EXPECT_EQ(text.find("196.29999"), std::string::npos) << text;
  const nlohmann::json back = nlohmann::json::parse(text);
  // dump() gives the number as text, so the digits themselves are compared. Positions are rounded
  // to six decimals, 35.6812345678 to 35.681235, and the other numbers to one, so 253.34999
  // becomes 253.3 and an age of 0.94999 becomes 0.9.
  EXPECT_EQ(back["programs"][0]["uptime"].dump(), "196.3");
  EXPECT_EQ(back["block"]["north"].dump(), "35.681235");
  EXPECT_EQ(back["block"]["east"].dump(), "139.7");
  EXPECT_EQ(back["block"]["angle"].dump(), "315.0");
  EXPECT_EQ(back["block"]["distance"].dump(), "253.3");
  EXPECT_EQ(back["fix_age"].dump(), "0.9");
  EXPECT_TRUE(back["course_age"].is_null());
  EXPECT_TRUE(nlohmann::json::parse(nothingRunsJson("/r"))["fix_age"].is_null());
}

TEST(Tail, IsInUtf8AsNavsysLogsShowsIt) {
  support::TempDir dir;
  // "こん" as the components print it.
  std::ofstream(dir.file("GPS.log")) << "first\nGPS: " JIS "\x24\x33\x24\x73" ASCII " end\n";
  // tail() returns the last line only, indented by four blanks, with the two characters turned
  // into their three-byte UTF-8 forms. The newline at the end of the file does not count as one
  // more, empty line.
  EXPECT_EQ(tail(dir.file("GPS.log"), 1), "    GPS: \xE3\x81\x93\xE3\x82\x93 end\n");
}

TEST(LogTimes, EachLineTakesTheTimeOfTheFirstLookThatSawItWhole) {
  support::TempDir dir;
  const std::string log = dir.file("GPS.log");
  std::ofstream(log) << "one\n";
  LogTimes times(dir.path());
  // The first look sees "one\n" and marks 4 bytes. The second sees 4 + 9 = 13 bytes, the
  // unfinished "three" included. The mark holds the size of the log and not a number of lines.
  times.look();
  std::ofstream(log, std::ios::app) << "two\nthree";  // the third not yet whole
  times.look();
  times.look();  // nothing new: no mark
  std::vector<LogMark> marks = readLogTimes(log);
  // The third look adds nothing, as the size has not changed. The last of the three marks is not
  // from a look: readLogTimes adds it from the log's own time of change.
  ASSERT_EQ(marks.size(), 3u) << "two looks that saw it grow, and the log's last change";
  EXPECT_EQ(marks[0].bytes, 4u);
  EXPECT_EQ(marks[1].bytes, 13u);
  // lineTime is given the offset where a line ends and takes the first mark that reaches so far.
  // "one\n" ends at 4 and fits the first mark; "two\n" ends at 8, beyond 4 but within 13, and
  // takes the second.
  EXPECT_EQ(lineTime(marks, 4), marks[0].at);
  EXPECT_EQ(lineTime(marks, 8), marks[1].at);
  // Only 13 bytes were ever seen, so nothing is known about a line that ends at 14. The answer is
  // empty and is shown as "--:--:--".
  EXPECT_FALSE(lineTime(marks, 14)) << "beyond every mark";
  EXPECT_LE(marks[0].at, marks[1].at);
  EXPECT_TRUE(std::filesystem::exists(dir.file("GPS.times")));

  EXPECT_TRUE(readLogTimes(dir.file("Waycalc.log")).empty()) << "a log never looked at";
  EXPECT_EQ(lineTimeText(std::nullopt), "--:--:--");
  const std::string text = lineTimeText(marks[0].at);
  // The time of day depends on when the test runs, so only the form is checked: eight characters
  // with colons at the third and sixth place, as wide as the dashes for an unknown time, which
  // keeps the columns aligned.
  ASSERT_EQ(text.size(), 8u) << text;
  EXPECT_EQ(text[2], ':');
  EXPECT_EQ(text[5], ':');
}
