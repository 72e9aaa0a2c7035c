// The system spread over three hosts that talk over SSL with certificates of
// the system's own authority: network namespaces on a bridge, (A) the name
// server with Navbridge and the panel, (B) Fixreplay, (C) Waycalc and
// Trackscribe; a fourth host without such a certificate gets nothing. The
// programs are started with the layer's programs and rtc-ctl directly, in
// their namespaces. Then the same three hosts each with navsys up --host.
#include "block.h"
#include "system_run.h"

#include "support/process.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <rtc/Config.h>
#include <rtc/detail/transport.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using support::Process;

// A system tool by name, where Debian puts it; empty when it is not there.
std::string tool(const std::string& name) {
  for (const char* dir : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
    const std::string path = dir + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

// Network namespaces: a switch holding a bridge, and hosts joined to it by
// veth pairs, 10.77.0.N each. Names carry the test's pid, so parallel runs
// do not meet, and nothing is made in the test's own namespace. All of it
// is deleted on destruction.
class Network {
 public:
  explicit Network(const std::string& dir) : dir_(dir), ip_(tool("ip")), prefix_("g" + std::to_string(getpid())) {
    if (ip_.empty()) {
      why_not_ = "no ip program (Debian package iproute2)";
      return;
    }
    const support::RunResult made = support::run(dir_, ip_, {"netns", "add", name("sw")});
    if (made.code != 0) {
      why_not_ = "network namespaces are not permitted here: " + made.err;
      return;
    }
    namespaces_.push_back(name("sw"));
    ok_ = in("sw", {ip_, "link", "add", "br0", "type", "bridge"}) && in("sw", {ip_, "link", "set", "br0", "up"});
    if (!ok_) why_not_ = "cannot make a bridge in a network namespace";
  }
  ~Network() {
    for (const std::string& ns : namespaces_) support::run(dir_, ip_, {"netns", "delete", ns});
  }

  bool ok() const { return ok_; }
  const std::string& whyNot() const { return why_not_; }
  static std::string address(int n) { return "10.77.0." + std::to_string(n); }

  // Host `host` with the address 10.77.0.n on the bridge.
  bool addHost(const std::string& host, int n) {
    const std::string ns = name(host);
    if (support::run(dir_, ip_, {"netns", "add", ns}).code != 0) return false;
    namespaces_.push_back(ns);
    const std::string port = "p" + host;
    return in("sw", {ip_, "link", "add", port, "type", "veth", "peer", "name", "eth0"}) &&
           in("sw", {ip_, "link", "set", "eth0", "netns", ns}) &&
           in("sw", {ip_, "link", "set", port, "master", "br0"}) && in("sw", {ip_, "link", "set", port, "up"}) &&
           in(host, {ip_, "link", "set", "lo", "up"}) &&
           in(host, {ip_, "addr", "add", address(n) + "/24", "dev", "eth0"}) &&
           in(host, {ip_, "link", "set", "eth0", "up"});
  }

  // The words that run `command` on `host`.
  std::vector<std::string> on(const std::string& host, const std::vector<std::string>& command) const {
    std::vector<std::string> words{"netns", "exec", name(host)};
    words.insert(words.end(), command.begin(), command.end());
    return words;
  }
  Process start(const std::string& host, const std::string& dir, const std::vector<std::string>& command,
                const support::Env& env = {}) const {
    return Process(dir, ip_, on(host, command), env);
  }
  support::RunResult run(const std::string& host, const std::vector<std::string>& command,
                         const support::Env& env = {}) const {
    return support::run(dir_, ip_, on(host, command), env, 20s);
  }

  // Every packet in or out of the host's network dropped, as a cut cable
  // would, or let through again.
  bool cut(const std::string& host) {
    return in(host, {nft_, "add table inet partition"}) &&
           in(host, {nft_, "add chain inet partition in { type filter hook input priority 0; iifname eth0 drop; }"}) &&
           in(host, {nft_, "add chain inet partition out { type filter hook output priority 0; oifname eth0 drop; }"});
  }
  bool heal(const std::string& host) { return in(host, {nft_, "delete table inet partition"}); }
  bool haveNft() const { return !nft_.empty(); }

 private:
  std::string name(const std::string& host) const { return prefix_ + host; }
  bool in(const std::string& host, const std::vector<std::string>& command) {
    const support::RunResult result = run(host, command);
    EXPECT_EQ(result.code, 0) << "on " << host << ": " << result.err;
    return result.code == 0;
  }

  std::string dir_, ip_, nft_ = tool("nft"), prefix_, why_not_;
  bool ok_ = false;
  std::vector<std::string> namespaces_;
};

// One host's certificate files, as make-certs left them, as -o options.
std::vector<std::string> sslOptions(const std::string& bundle) {
  return {"-o", "corba.ssl.ca_file:" + bundle + "/ca.pem",
          "-o", "corba.ssl.key_file:" + bundle + "/host.pem",
          "-o", "corba.ssl.key_password_file:" + bundle + "/host.password"};
}

class Hosts : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!net.ok()) GTEST_SKIP() << net.whyNot();
    if (!net.haveNft()) GTEST_SKIP() << "no nft program (Debian package nftables)";
    const support::RunResult made =
        support::run(dir.path(), BIN_make_certs, {dir.file("certs"), "hosta", "hostb", "hostc"}, {}, 60s);
    ASSERT_EQ(made.code, 0) << made.err;
    const support::RunResult other = support::run(dir.path(), BIN_make_certs, {dir.file("other"), "hostd"}, {}, 60s);
    ASSERT_EQ(other.code, 0) << other.err;
    for (const auto& [host, n] : {std::pair<const char*, int>{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}})
      ASSERT_TRUE(net.addHost(host, n)) << "cannot add host " << host;
  }

  // The programs are gone by now; the keeper, killed, left its segment.
  void TearDown() override { navsys::Block(dir.file("hosta")).remove(); }

  std::string bundle(const std::string& host) const { return dir.file("certs/host" + host); }
  std::string hostDir(const std::string& host) const {
    const std::string path = dir.file("host" + host);
    std::filesystem::create_directories(path);
    return path;
  }
  std::string nameServer() const { return "ssl:" + Network::address(1) + ":2809"; }

  // The layer's options of a program on `host`: its certificate, its
  // endpoint on its own address, the name server over SSL.
  std::vector<std::string> layer(const std::string& host, int n) const {
    std::vector<std::string> words = sslOptions(bundle(host));
    words.insert(words.end(), {"-o", "corba.endpoint:giop:ssl:" + Network::address(n) + ":", "-o",
                               "corba.nameservers:" + nameServer()});
    return words;
  }
  Process component(const std::string& host, int n, const std::string& program, const support::Env& env = {}) {
    std::vector<std::string> command{program};
    const std::vector<std::string> options = layer(host, n);
    command.insert(command.end(), options.begin(), options.end());
    return net.start(host, hostDir(host), command, env);
  }

  // rtc-ctl on host A, with A's certificate.
  support::RunResult ctl(const std::vector<std::string>& args) const {
    std::vector<std::string> command{BIN_rtc_ctl};
    const std::vector<std::string> options = layer("a", 1);
    command.insert(command.end(), options.begin(), options.end());
    command.insert(command.end(), args.begin(), args.end());
    return net.run("a", command);
  }
  void ctlOk(const std::vector<std::string>& args) const {
    const support::RunResult r = ctl(args);
    ASSERT_EQ(r.code, 0) << "rtc-ctl " << args.front() << ": " << r.out << r.err;
  }
  bool everyoneActive() const {
    std::istringstream out(ctl({"ls"}).out);
    int active = 0;
    for (std::string line; std::getline(out, line);) {
      std::istringstream words(line);
      std::string name, state;
      words >> name >> state;
      active += state == "ACTIVE";
    }
    return active == 4;
  }

  std::vector<std::string> trackLog() const {
    std::vector<std::string> lines;
    std::ifstream in(dir.file("hostc/datalog.txt"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  support::TempDir dir;
  Network net{dir.path()};
};

TEST_F(Hosts, TheFlowCrossesHostsOverSslOnlyForCertifiedPeersAndSurvivesAPartition) {
  // (A) the name server, served over SSL with the transport preloaded.
  RTC::config::SslFiles a{bundle("a") + "/ca.pem", bundle("a") + "/host.pem", bundle("a") + "/host.password"};
  std::vector<std::string> env_words;
  std::string error;
  ASSERT_TRUE(RTC::transport::environment(a, env_words, error)) << error;
  support::Env names_env;
  for (const std::string& word : env_words)
    names_env.emplace_back(word.substr(0, word.find('=')), word.substr(word.find('=') + 1));
  std::filesystem::create_directories(dir.file("names"));
  Process names = net.start("a", dir.file("names"),
                            {tool("omniNames"), "-start", "2809", "-datadir", dir.file("names"), "-ORBendPoint",
                             "giop:ssl:" + Network::address(1) + ":2809"},
                            names_env);
  ASSERT_TRUE(support::waitUntil([&] { return ctl({"ls"}).code == 0; }, 20s)) << names.describe() << ctl({"ls"}).err;

  // (A) Navbridge with the keeper and the panel beside it, offscreen.
  const std::string a_dir = hostDir("a");
  for (const auto& [from, to] :
       {std::pair<std::string, std::string>{BIN_seghold, "seghold"}, {BIN_navpanel_standard, "Navpanel"}})
    std::filesystem::copy_file(from, a_dir + "/" + to);
  Process navbridge = component("a", 1, BIN_Navbridge, {{"QT_QPA_PLATFORM", "offscreen"}});
  // (B) Fixreplay on the short route.
  std::ofstream(hostDir("b") + "/gpsdata-GPRMC") << system_testing::replay;
  Process fixreplay = component("b", 2, BIN_Fixreplay);
  // (C) Waycalc and Trackscribe.
  Process waycalc = component("c", 3, BIN_Waycalc);
  Process trackscribe = component("c", 3, BIN_Trackscribe);
  ASSERT_TRUE(support::waitUntil(
      [&] {
        const std::string out = ctl({"ls"}).out;
        return out.find("Navbridge0") != std::string::npos && out.find("Fixreplay0") != std::string::npos &&
               out.find("Waycalc0") != std::string::npos && out.find("Trackscribe0") != std::string::npos;
      },
      30s))
      << ctl({"ls"}).out << navbridge.describe() << fixreplay.describe() << waycalc.describe()
      << trackscribe.describe();

  for (const auto& [from, to] : {std::pair<const char*, const char*>{"Fixreplay0:out", "Navbridge0:GPSDATA"},
                                 {"Fixreplay0:out", "Waycalc0:in"},
                                 {"Fixreplay0:out", "Trackscribe0:in"},
                                 {"Navbridge0:TARGETDATA", "Waycalc0:in"},
                                 {"Waycalc0:out", "Navbridge0:CALDATA"},
                                 {"Navbridge0:ORDER", "Fixreplay0:in"}})
    ctlOk({"connect", from, to});
  // A component takes activation once it is initialised.
  for (const char* name : {"Trackscribe0", "Waycalc0", "Navbridge0", "Fixreplay0"})
    ASSERT_TRUE(support::waitUntil(
        [&] {
          return ctl({"activate", name}).code == 0;
        },
        20s))
        << ctl({"activate", name}).err;

  // The operator: a target, calculate mode and START, through the block.
  navsys::Block block(a_dir);
  ASSERT_TRUE(support::waitUntil([&] { return block.attach(); }, 10s)) << navbridge.describe();
  const double aim_north = 35.679, aim_east = 139.756;
  block.press(1, 1, &aim_north, &aim_east);

  // Fixes reach the block, course results arrive, the track log grows.
  ASSERT_TRUE(support::waitUntil(
      [&] {
        const navsys::BlockView view = block.read();
        return system_testing::isReplayPosition(view.north, view.east) && view.distance > 0;
      },
      40s))
      << ctl({"cat", "Navbridge0"}).out << fixreplay.describe() << waycalc.describe();
  ASSERT_TRUE(support::waitUntil([&] { return trackLog().size() >= 3; }, 20s)) << trackscribe.describe();

  // (D) without a certificate of the authority gets nothing: not over plain
  // TCP, not with another authority's certificate; its own component
  // cannot even bind its name.
  const support::RunResult plain =
      net.run("d", {BIN_rtc_ctl, "-o", "corba.nameservers:" + Network::address(1) + ":2809", "ls"});
  EXPECT_NE(plain.code, 0) << plain.out;
  EXPECT_EQ(plain.out.find("Waycalc0"), std::string::npos);
  std::vector<std::string> rogue{BIN_rtc_ctl};
  for (const std::string& word : sslOptions(dir.file("other/hostd"))) rogue.push_back(word);
  rogue.insert(rogue.end(), {"-o", "corba.nameservers:" + nameServer()});
  std::vector<std::string> rogue_ls = rogue;
  rogue_ls.push_back("ls");
  const support::RunResult other = net.run("d", rogue_ls);
  EXPECT_NE(other.code, 0) << other.out;
  EXPECT_EQ(other.out.find("Waycalc0"), std::string::npos);
  std::vector<std::string> rogue_component{BIN_Waycalc};
  for (const std::string& word : sslOptions(dir.file("other/hostd"))) rogue_component.push_back(word);
  rogue_component.insert(rogue_component.end(), {"-o", "corba.endpoint:giop:ssl:" + Network::address(4) + ":", "-o",
                                                 "corba.nameservers:" + nameServer()});
  const support::RunResult intruder = net.run("d", rogue_component);
  EXPECT_NE(intruder.code, 0) << intruder.out << intruder.err;
  EXPECT_EQ(ctl({"ls"}).out.find("Waycalc1"), std::string::npos);

  // C cut off for ten seconds: its track log stands still.
  ASSERT_TRUE(net.cut("c"));
  const auto cut_at = std::chrono::steady_clock::now();
  std::size_t before = trackLog().size();
  // What was on its way may still land; then nothing more.
  support::waitUntil([&] { return std::chrono::steady_clock::now() - cut_at > 3s; }, 5s);
  before = trackLog().size();
  support::waitUntil([&] { return std::chrono::steady_clock::now() - cut_at > 10s; }, 12s);
  EXPECT_EQ(trackLog().size(), before) << "the track log grew while its host was cut off";
  ASSERT_TRUE(net.heal("c"));

  // The flow resumes by itself: the log grows again, course results come
  // from Waycalc again, every name answers.
  EXPECT_TRUE(support::waitUntil([&] { return trackLog().size() >= before + 3; }, 40s))
      << trackscribe.describe() << fixreplay.describe() << ctl({"cat", "Fixreplay0"}).out;
  EXPECT_TRUE(support::waitUntil([&] { return everyoneActive(); }, 20s)) << ctl({"ls"}).out;
  // Nothing torn: every line two coordinates of the route.
  for (const std::string& line : trackLog()) {
    const auto tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    EXPECT_TRUE(system_testing::isReplayPosition(std::stod(line.substr(0, tab)), std::stod(line.substr(tab + 1))))
        << line;
  }
  EXPECT_TRUE(names.running()) << names.describe();
}

}  // namespace

namespace {

// navsys up --host on each of three hosts: (A) base with the name server,
// Navbridge and the panel, (B) rover with Fixreplay and Waycalc, (C) logger
// with Trackscribe, each under the host's name (a UTS namespace of its own).
class NavsysHosts : public Hosts {
 protected:
  struct Host {
    std::string name, ns;
    int n;
  };
  const Host base{"base", "a", 1}, rover{"rover", "b", 2}, logger{"logger", "c", 3};

  void SetUp() override {
    Hosts::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (tool("unshare").empty() || tool("hostname").empty()) GTEST_SKIP() << "no unshare or hostname (util-linux)";
    std::ifstream shipped(SYSTEM_FILE);
    std::ofstream file(dir.file("hosts.conf"));
    file << shipped.rdbuf() << "host rover source Waycalc\nhost logger Trackscribe\nhost base Navbridge\nnames base\n";
  }

  std::vector<std::string> launcher(const Host& h) const {
    std::vector<std::string> words =
        net.on(h.ns, {tool("unshare"), "--uts", "sh", "-c", "hostname \"$0\" && exec \"$@\"", h.name});
    words.insert(words.begin(), tool("ip"));
    return words;
  }
  std::vector<std::string> upArgs(const Host& h) const {
    std::vector<std::string> args = sslOptions(bundle(h.ns));
    args.insert(args.end(), {"-o", "corba.endpoint:giop:ssl:" + Network::address(h.n) + ":", "--nameserver",
                             nameServer(), "--host", h.name, "--system", dir.file("hosts.conf"), "--no-picture"});
    return args;
  }
  std::unique_ptr<system_testing::SystemRun> start(const Host& h, const std::vector<std::string>& more = {}) {
    auto run = std::make_unique<system_testing::SystemRun>(hostDir(h.ns));
    std::vector<std::string> args = upArgs(h);
    args.insert(args.end(), more.begin(), more.end());
    ups[h.name] = &run->up(args, launcher(h));
    return run;
  }
  std::map<std::string, Process*> ups;  // each host's last navsys up
  support::RunResult navsys(const Host& h, const std::vector<std::string>& args) const {
    std::vector<std::string> command{BIN_navsys};
    command.insert(command.end(), args.begin(), args.end());
    command.insert(command.end(), {"--run-dir", hostDir(h.ns) + "/run"});
    return net.run(h.ns, command);
  }
  std::string baseLine(const system_testing::SystemRun& run) const {
    const auto state = run.state_now();
    return state ? state->line : std::string();
  }
  // Fixes from the rover in the base's block, with a course computed on the rover.
  bool courseReaches(system_testing::SystemRun& at_base) {
    navsys::Block& block = at_base.block();
    return support::waitUntil(
        [&] {
          const navsys::BlockView view = block.read();
          return system_testing::isReplayPosition(view.north, view.east) && view.distance > 0;
        },
        60s);
  }
  // A host's navsys and every program of it killed, as a power cut would.
  void killWhole(std::unique_ptr<system_testing::SystemRun>& run) {
    const navsys::State state = *run->state_now();
    run.reset();
    for (const navsys::Process& p : state.processes)
      EXPECT_TRUE(support::waitUntil([&] { return !navsys::alive(p.id); }, 10s)) << p.name;
  }
};

TEST_F(NavsysHosts, AHostsProgramsStartedAgainRejoinTheFlowByThemselvesAndEveryHostIsShownFromTheBase) {
  auto at_base = start(base, {"--start", "--target", "35.679,139.756"});
  auto at_logger = start(logger);
  auto at_rover = start(rover, {"--replay", hostDir(rover.ns) + "/route.rmc"});
  // Fixes from the rover reach the block on the base, with course results
  // computed on the rover, and the logger logs them.
  ASSERT_TRUE(courseReaches(*at_base)) << baseLine(*at_base) << navsys(base, {"status"}).out;
  ASSERT_TRUE(support::waitUntil([&] { return at_logger->trackLog().size() >= 3; }, 30s));
  // Its line tells how old the fix is, and the rover's its programs.
  EXPECT_TRUE(support::waitUntil([&] { return baseLine(*at_base).find(" s old") != std::string::npos; }, 10s))
      << baseLine(*at_base);
  EXPECT_TRUE(support::waitUntil(
      [&] { return navsys(rover, {"status"}).out.find("host rover: Fixreplay, Waycalc running") != std::string::npos; },
      10s))
      << navsys(rover, {"status"}).out;

  // The base shows the rover's programs, running, with their age.
  const support::RunResult status = navsys(base, {"status", "--json"});
  const nlohmann::json shown = nlohmann::json::parse(status.out, nullptr, false);
  ASSERT_TRUE(shown.is_object() && shown["hosts"].is_array()) << status.code << status.out << status.err;
  std::set<std::string> hosts, rover_running;
  for (const auto& h : shown["hosts"]) {
    hosts.insert(h["host"].get<std::string>());
    if (h["host"] == "rover")
      for (const auto& p : h["programs"])
        if (p["state"] == "running" && p["age"].is_number() && p["age"].get<double>() > 0)
          rover_running.insert(p["name"].get<std::string>());
  }
  EXPECT_EQ(hosts, (std::set<std::string>{"base", "logger", "rover"})) << status.out;
  EXPECT_EQ(rover_running, (std::set<std::string>{"Fixreplay", "Waycalc"})) << status.out;
  const support::RunResult table = navsys(base, {"status"});
  EXPECT_NE(table.out.find("rover      Fixreplay    running"), std::string::npos) << table.out;

  // The rover cut off: the base's line says the fixes stopped, and once the
  // network is back they come again.
  ASSERT_TRUE(net.cut(rover.ns));
  EXPECT_TRUE(support::waitUntil([&] { return baseLine(*at_base).find("no fix for") != std::string::npos; }, 30s))
      << baseLine(*at_base);
  ASSERT_TRUE(net.heal(rover.ns));
  EXPECT_TRUE(support::waitUntil([&] { return baseLine(*at_base).find("no fix for") == std::string::npos; }, 40s))
      << baseLine(*at_base);

  // The rover's navsys and programs killed: the base says the fixes stopped.
  killWhole(at_rover);
  EXPECT_TRUE(support::waitUntil([&] { return baseLine(*at_base).find("no fix for") != std::string::npos; }, 30s))
      << baseLine(*at_base);
  const std::size_t logged = at_logger->trackLog().size();

  // Started again, the rover's programs are linked and active again by
  // themselves: fixes reach the block and the logger once more.
  at_rover = start(rover, {"--replay", hostDir(rover.ns) + "/route.rmc"});
  EXPECT_TRUE(support::waitUntil([&] { return baseLine(*at_base).find("no fix for") == std::string::npos; }, 30s))
      << baseLine(*at_base);
  EXPECT_TRUE(support::waitUntil([&] { return at_logger->trackLog().size() >= logged + 3; }, 30s))
      << navsys(logger, {"status"}).out;

  // A component of the rover's deactivated from outside is active again.
  ctlOk({"deactivate", "--wait", "rover/Waycalc0"});
  EXPECT_TRUE(support::waitUntil(
      [&] {
        return ctl({"ls"}).out.find("Waycalc0") != std::string::npos &&
               ctl({"ls"}).out.find("INACTIVE") == std::string::npos;
      },
      15s))
      << ctl({"ls"}).out;

  // The base killed whole, the name server with it, and brought up again:
  // the names come back, and the links into both sides are made again.
  killWhole(at_base);
  at_base = start(base, {"--start", "--target", "35.679,139.756"});
  EXPECT_TRUE(courseReaches(*at_base)) << baseLine(*at_base) << navsys(base, {"status"}).out;

  // A host that is not up is told, not waited for.
  const support::RunResult none = navsys(base, {"down", "--host", "moon"});
  EXPECT_EQ(none.code, 1);
  EXPECT_NE(none.err.find("no navsys up runs on the host moon"), std::string::npos) << none.err;

  // One word takes every host down.
  const support::RunResult down = navsys(base, {"down", "--all"});
  EXPECT_EQ(down.code, 0) << down.out << down.err;
  for (const auto& [name, up] : ups)
    EXPECT_EQ(up->waitForExit(30s), std::optional<int>(0)) << name << ": " << up->describe();
  for (const Host* h : {&base, &logger, &rover}) EXPECT_EQ(navsys(*h, {"status"}).code, 3) << h->name << " still runs";
}

}  // namespace
