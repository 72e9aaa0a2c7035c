// The name server: the one that answers at the address, or one started
// there (on its Unix socket, or on loopback) with its data in the run
// directory.
#include "hosts.h"
#include "run.h"

#include <rtc/Config.h>
#include <rtc/detail/sockets.h>

#include <signal.h>

#include <filesystem>

namespace navsys {

namespace {

bool answers(Run& run) {
  try {
    run.client().list();
    return true;
  } catch (const rtc_client::Error& error) {
    if (error.kind() == rtc_client::Error::Kind::Unreachable) return false;
    throw Failure("the name server at " + run.state.nameserver + " failed: " + error.what());
  }
}

bool loopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host.compare(0, 4, "127.") == 0;
}

RTC::config::NameServer parsed(const std::string& address) {
  std::vector<RTC::config::NameServer> servers;
  std::string error;
  if (!RTC::config::parseNameServers(address, servers, error) || servers.size() != 1)
    throw Failure("the name server's address: " + error);
  return servers.front();
}

// omniNames's options for where it listens, and what navsys says of it.
std::vector<std::string> endpointArgs(const RTC::config::NameServer& server, bool names_host, std::string& where) {
  if (!server.socket.empty()) {
    std::string error;
    const std::string dir = server.socket.substr(0, server.socket.rfind('/'));
    if (!RTC::sockets::makePrivateDir(dir, error)) throw Failure(error);
    where = "on " + server.socket;
    // -start's port is unused: the endpoint replaces it.
    return {"-start", "2809", "-ORBendPoint", "giop:unix:" + server.socket, "-ORBunixTransportPermission", "600"};
  }
  if (names_host) {
    // The hosts' shared one, on this host's address that they reach.
    const std::string port = std::to_string(server.port);
    where = "at " + RTC::config::addressText(server);
    return {"-start", port, "-ORBendPoint",
            std::string(server.ssl ? "giop:ssl:" : "giop:tcp:") + server.host + ":" + port};
  }
  if (!loopback(server.host))
    throw Failure("no name server answers at " + RTC::config::addressText(server) +
                  "; start one there (omniNames -start " + std::to_string(server.port) + ") or leave out --nameserver");
  const std::string port = std::to_string(server.port);
  where = "at 127.0.0.1:" + port;
  return {"-start", port, "-ORBendPoint", "giop:tcp:127.0.0.1:" + port};
}

}  // namespace

std::string socketDirOf(const Run& run) {
  const RTC::config::NameServer server = parsed(run.state.nameserver);
  return server.socket.empty() ? std::string() : server.socket.substr(0, server.socket.rfind('/'));
}

void ensureNameServer(Run& run) {
  const std::string& address = run.state.nameserver;
  const RTC::config::NameServer server = parsed(address);
  if (!server.socket.empty()) {
    // Another user's socket: neither ours to use nor to replace.
    const std::string why = RTC::sockets::whyUnreachable(server.socket);
    if (why.compare(0, 17, "permission denied") == 0)
      throw Failure("cannot reach the name server at " + address + ": " + why);
  }
  if (answers(run)) {
    say("name server at " + address + " answers");
    if (run.recovered) {
      // Names of the programs that ended without unbinding.
      for (const std::string& path : run.client().clean()) say("unbound the dead name " + path);
    }
    return;
  }
  std::string where;
  std::vector<std::string> endpoint = endpointArgs(server, servesNames(run), where);
  const std::string omninames = onPath("omniNames");
  if (omninames.empty())
    throw Failure("no name server answers at " + address +
                  " and omniNames is not on PATH to start one (Debian package omniorb-nameserver)");

  const std::string data = run.dir + "/omninames";
  std::filesystem::remove_all(data);
  std::filesystem::create_directories(data);
  Process p;
  p.role = Role::NameServer;
  p.name = "omniNames";
  p.program = omninames;
  // omniORB's connection watcher wakes 20 times a second by default with
  // nothing to do; traffic on a connection wakes it at once anyway.
  p.args = std::move(endpoint);
  p.args.insert(p.args.end(), {"-datadir", data, "-ORBconnectionWatchPeriod", "1000000"});
  p.log = run.logPath("omniNames");
  p.id = spawn(p.program, p.args, run.dir, p.log, nameServerEnv(run));
  run.state.processes.push_back(p);
  run.state.nameserver_started = true;
  run.save();
  Process& started = run.state.processes.back();
  if (!waitFor(10, [&] { return ended(started) || answers(run); }) || ended(started)) {
    if (stop_requested) throw Failure("stopped while the name server was starting");
    throw Failure("the name server started at " + address + " (omniNames pid " + std::to_string(started.id.pid) +
                  ") does not answer; the end of " + started.log + ":\n" + tail(started.log));
  }
  started.state = RunState::Running;
  run.save();
  say("started a name server " + where + " (log " + started.log + ")");
}

void restartNameServer(Run& run, Process& p) {
  // Its names are in the data directory's log; -start is only for a new one.
  std::vector<std::string> args;
  for (std::size_t i = 0; i < p.args.size(); ++i) {
    if (p.args[i] == "-start") {
      ++i;
      continue;
    }
    args.push_back(p.args[i]);
  }
  p.id = spawn(p.program, args, run.dir, p.log, nameServerEnv(run));
  // Starting until the supervisor sees it answer: it does not wait here.
  p.state = RunState::Starting;
  run.dropClient();
  run.save();
}

bool stopNameServer(Run& run) {
  bool in_order = true;
  for (Process& p : run.state.processes) {
    if (p.role != Role::NameServer || ended(p)) continue;
    signalGroup(p, SIGTERM);
    signalGroup(p, SIGCONT);  // a stopped one ends once continued
    if (!waitFor(
            2, [&] { return ended(p); }, Wait::Through)) {
      warn("the name server (omniNames pid " + std::to_string(p.id.pid) + ") does not end; killing it");
      in_order = false;
      signalGroup(p, SIGKILL);
      waitFor(
          2, [&] { return ended(p); }, Wait::Through);
    }
    p.state = RunState::Stopped;
    std::error_code ignored;
    std::filesystem::remove_all(run.dir + "/omninames", ignored);
    // omniNames leaves its socket; ours to remove, as we started it.
    if (const std::string socket = parsed(run.state.nameserver).socket; !socket.empty())
      std::filesystem::remove(socket, ignored);
    say("stopped the name server it had started");
  }
  return in_order;
}

}  // namespace navsys
