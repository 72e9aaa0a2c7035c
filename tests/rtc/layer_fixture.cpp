/*
 * Starts the programs under test in the sandbox, drives them through rtc-ctl or by feeding records
 * straight into their ports, and reads results from their output and from /proc. The start helpers
 * return only once the name server shows the program is up, so tests can use its name at once.
 * Helpers report failure by throwing, with the program's output in the text where there is one; an
 * ASSERT would not compile in functions that return a value.
 */
#include "layer_fixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace layer_testing {

support::Process LayerTest::startComponent(const std::string& program, const std::string& instance,
                                           const support::Env& env) {
  support::Process p = box.start(program, {}, env);
  try {
    client.waitForComponent(instance, 30);
  } catch (const rtc_client::Error& e) {
    throw std::runtime_error(std::string(e.what()) + "\n" + p.describe());
  }
  return p;
}

support::Process LayerTest::startManager(const std::vector<std::string>& modules) {
  using namespace std::chrono_literals;
  std::string dirs;
  // Takes the folder of each module: "/b/mod/T.so" adds "/b/mod". This only sets the search path;
  // a test still has to load the module itself.
  for (const std::string& module : modules) dirs += (dirs.empty() ? "" : ",") + module.substr(0, module.rfind('/'));
  support::Process p = box.start(BIN_rtc_manager, {"-o", "manager.modules.load_path:" + dirs});
  if (!box.names().waitForName("manager.mgr", 30s))
    throw std::runtime_error("rtc-manager did not come up\n" + p.describe());
  return p;
}

// The ports are connected before either side is activated, and the number 1 is sent last to prove
// the whole path. Tests therefore start with one record already received: after a burst of 50 the
// reader's counter stands at 51.
WriterAndReader LayerTest::writerAndReader() {
  WriterAndReader pair{testcomp("Testcomp0"), peer("Peer0")};
  ctlOk({"connect", "Peer0:out", "Testcomp0:in"});
  ctlOk({"activate", "Testcomp0", "Peer0"});
  send("Peer0", 0, 1);
  if (!pair.reader.waitForOutput("Testcomp0 got 1\n"))
    throw std::runtime_error("no record went from Peer0 to Testcomp0:\n" + pair.reader.describe() +
                             pair.writer.describe());
  return pair;
}

std::string LayerTest::ctlOk(const std::vector<std::string>& args) {
  auto r = ctl(args);
  std::string command = "rtc-ctl";
  for (const auto& a : args) command += " " + a;
  if (r.code != 0) throw std::runtime_error(command + " failed (" + std::to_string(r.code) + "): " + r.err);
  return r.out;
}

void LayerTest::send(const std::string& instance, unsigned port, long number) {
  RTC::TimedLong record{};
  record.data = number;
  support::feed(box.names(), instance, port, record);
}

void LayerTest::sendTarget(const std::string& instance, unsigned port, double north, double east) {
  targetdata record{};
  record.data.north = north;
  record.data.east = east;
  support::feed(box.names(), instance, port, record);
}

std::vector<std::string> LayerTest::components() {
  std::vector<std::string> out;
  for (const auto& name : box.names().names())
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".rtc") == 0) out.push_back(name);
  return out;
}

void LayerPorts::SetUp() {
  // Appends, so settings already in the sandbox's file stay. SetUp runs before the test body and
  // thus before it starts any program.
  std::ofstream conf(box.file("rtc.conf"), std::ios::app);
  conf << "dataport.interface_type: " << GetParam() << "\n";
}

namespace {

// Maps and open files of the process whose path starts with `prefix`.
int mappedOrOpen(pid_t pid, const std::string& prefix) {
  const std::string proc = "/proc/" + std::to_string(pid);
  int count = 0;
  std::ifstream maps(proc + "/maps");
  for (std::string line; std::getline(maps, line);) count += line.find(prefix) != std::string::npos;
  std::error_code error;
  for (const auto& fd : std::filesystem::directory_iterator(proc + "/fd", error)) {
    std::string target = std::filesystem::read_symlink(fd.path(), error).string();
    count += target.compare(0, prefix.size(), prefix) == 0;
  }
  return count;
}

}  // namespace

int ringsOf(pid_t pid) { return mappedOrOpen(pid, "/memfd:rtc-ring"); }

int namedSharedMemoryOf(pid_t pid) { return mappedOrOpen(pid, "/dev/shm/"); }

std::vector<long> numbersGot(const support::Process& p, const std::string& instance) {
  std::istringstream lines(p.output());
  std::vector<long> out;
  const std::string prefix = instance + " got ";
  for (std::string line; std::getline(lines, line);)
    if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(std::stol(line.substr(prefix.size())));
  return out;
}

bool isStopped(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The program name in parentheses may itself contain spaces or ")", so the last ")" is the one
  // to search for; the state letter is two characters on, as in "42 (a) b) T 1". If the file
  // cannot be read the text is empty and the answer is false.
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'T';
}

}  // namespace layer_testing
