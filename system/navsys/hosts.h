// One system over several hosts: each host's navsys up runs the component
// types its "host" line names, binds a status object of its own in the
// name server, and keeps the links into its components from the other
// hosts' (the host of a link's in-port makes it, so no link is made twice).
#ifndef NAVSYS_HOSTS_H
#define NAVSYS_HOSTS_H

#include "run.h"

#include <rtc/Config.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace navsys {

// navsys's own broker: on `endpoint` when one is given (a host of several
// serves its status object there), with the SSL transport when the files
// are set; otherwise the client makes a plain one when first used.
void startBroker(const RTC::config::SslFiles& ssl, const std::string& endpoint);

// The part of the resolved system file that navsys up --host brings up
// (all of it without --host); throws Failure when the host's part cannot
// run: a host the file does not name, no address the other hosts reach.
SystemFile hostPart(const Options& options, const SystemFile& resolved);
// After the run directory is prepared: on a host of several, leaves
// navsys.hosts there and, on a host without the name server, waits for it;
// on one host, removes a navsys.hosts an earlier run left.
void beginHost(Run& run);

// What a navsys up --host leaves in its run directory (navsys.hosts), so
// that status and down there reach the other hosts the same way.
struct HostRun {
  std::string host, names_host, nameserver;
  RTC::config::SslFiles ssl;
};
void writeHostRun(const std::string& dir, const HostRun& run);
std::optional<HostRun> readHostRun(const std::string& dir);

// The environment of a name server navsys starts: the SSL transport
// preloaded with its settings, when the system talks over SSL.
Env nameServerEnv(const Run& run);
// Whether this navsys up runs the name server of a system over several
// hosts, at an address of this host's that the others reach.
bool servesNames(const Run& run);

// Whether the bridge (and so the block and the panel) is among this
// host's components: always on a system of one host.
bool bridgeRunsHere(const Run& run);
// The status line of a host without the bridge: "host rover: Fixreplay,
// Waycalc, Trackscribe running".
std::string hostLine(const Run& run);

// " | fix 2 s old" on the bridge's host of a system over several, while
// fixes come (`silence` is told as "no fix for N s" instead); "" otherwise.
std::string fixAgeNote(const Run& run, std::optional<double> age, std::optional<double> silence);

// What one host's status object says of its programs.
struct HostProgram {
  std::string name, state;
  long pid = 0;
  int restarts = 0;
  std::optional<double> age;  // seconds since it started; nothing when it does not run
  std::vector<std::string> instances, types;
};
struct HostView {
  std::string host;
  std::string error;  // empty when it answered
  long navsys_pid = 0;
  std::vector<HostProgram> programs;
  std::string line;
};
// Every host's status object in the name server, each asked once, by host
// name. Throws Failure when the name server cannot be read.
std::vector<HostView> askHosts(const std::string& nameserver);
// Asks `host`'s navsys up to take its host down and waits up to `seconds`
// for its status object to go; false with the reason.
bool takeDownHost(const std::string& nameserver, const std::string& host, double seconds, std::string& why);

// navsys down: `here` (the down of this run directory) without --host and
// --all, or for this host; another host by asking its status object; with
// --all every host, the one of the name server last.
int downHosts(const Options& options, int (*here)(const Options&));

// Binds this host's status object and keeps the links from the other
// hosts, in a thread of its own with calls of short time-outs, so the
// watch loop never waits on another host. Nothing on a system of one host.
class HostKeeper {
 public:
  explicit HostKeeper(Run& run);
  ~HostKeeper();  // unbinds the status object
  HostKeeper(const HostKeeper&) = delete;
  HostKeeper& operator=(const HostKeeper&) = delete;
  // From the watch loop once a second: what runs here now.
  void look();
  // Once the watch has ended: no more links made or components activated
  // while the host goes down; the status object still answers.
  void stopKeeping();

  struct Impl;

 private:
  Run& run_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace navsys

#endif
