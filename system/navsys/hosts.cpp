// The host's own part of a system over several: which of the system file
// it runs, its broker, the file status and down read, the name server it
// starts.
#include "hosts.h"

#include "host_naming.h"
#include "run_files.h"

#include <rtc/detail/transport.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

namespace navsys {

using namespace host_naming;

// With neither SSL files nor an endpoint no broker is made here. Call it once per process: the
// static vectors keep what an earlier call put in them.
void startBroker(const RTC::config::SslFiles& ssl, const std::string& endpoint) {
  if (!ssl.used() && endpoint.empty()) return;
  // omniORB keeps pointers into argv.
  static std::vector<std::string> args{"navsys"};
  static std::vector<char*> argv;
  static CORBA::ORB_var broker;
  if (!endpoint.empty()) args.insert(args.end(), {"-ORBendPoint", endpoint});
  std::string error;
  if (!RTC::transport::prepare(ssl, args, error)) throw Failure(error);
  // Pointers are taken only after the last change to args, since a vector that grows moves its
  // strings and would leave earlier pointers dangling.
  for (std::string& arg : args) argv.push_back(arg.data());
  // argv ends in a null pointer that argc does not count: if args is navsys, -ORBendPoint and the
  // endpoint, argc is 3 and argv has 4 entries.
  argv.push_back(nullptr);
  int argc = static_cast<int>(args.size());
  try {
    broker = CORBA::ORB_init(argc, argv.data());
  } catch (const CORBA::Exception& e) {
    throw Failure("cannot start navsys's broker" + (endpoint.empty() ? std::string() : " on " + endpoint) + " (" +
                  e._name() + "): is the address this host's and the port free?");
  }
}

void writeHostRun(const std::string& dir, const HostRun& run) {
  std::ostringstream out;
  // One key, a tab and its value per line, with nothing escaped, so a value must not hold a
  // newline. The last line names the file with the key's password, not the password itself.
  out << "host\t" << run.host << "\nnames\t" << run.names_host << "\nnameserver\t" << run.nameserver << "\nssl_ca\t"
      << run.ssl.ca_file << "\nssl_key\t" << run.ssl.key_file << "\nssl_password\t" << run.ssl.key_password_file
      << "\n";
  writeRunFile(dir + "/navsys.hosts", out.str());
}

std::optional<HostRun> readHostRun(const std::string& dir) {
  const std::optional<FileText> file = readRunFile(dir + "/navsys.hosts");
  if (!file) return std::nullopt;
  HostRun run;
  std::istringstream in(file->text);
  for (std::string line; std::getline(in, line);) {
    // Splitting at the first tab leaves later tabs in the value. Lines without a tab and unknown
    // keys are passed over, and a missing key leaves its field empty.
    const auto tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const std::string key = line.substr(0, tab), value = line.substr(tab + 1);
    if (key == "host") run.host = value;
    if (key == "names") run.names_host = value;
    if (key == "nameserver") run.nameserver = value;
    if (key == "ssl_ca") run.ssl.ca_file = value;
    if (key == "ssl_key") run.ssl.key_file = value;
    if (key == "ssl_password") run.ssl.key_password_file = value;
  }
  // A file that names no host counts as no file at all.
  if (run.host.empty()) return std::nullopt;
  return run;
}

SystemFile hostPart(const Options& options, const SystemFile& resolved) {
  if (options.host.empty()) return resolved;
  SystemFile part;
  try {
    // An unknown host comes back as a runtime_error; it is rethrown as a Failure that names the
    // options to check.
    part = resolved.forHost(options.host);
  } catch (const std::runtime_error& error) {
    throw Failure(std::string(error.what()) + ": check --host and --system");
  }
  // The other hosts call this one's components and its navsys.
  if (options.endpoint.empty())
    throw Failure("navsys up --host " + options.host +
                  " needs the address the other hosts reach this one at: -o corba.endpoint:giop:ssl:ADDRESS: (or "
                  "giop:tcp:ADDRESS: on a network you trust)");
  // A default name server has to pass the same test as a given one: an address that parses to a
  // socket is refused, as the other hosts cannot reach it.
  const std::string nameserver = options.nameserver.empty() ? defaultNameServer(options.run_dir) : options.nameserver;
  if (!parsedServer(nameserver).socket.empty())
    throw Failure("navsys up --host " + options.host + " needs the name server the hosts share (--nameserver ssl:" +
                  part.names_host + ":2809), not " + nameserver + ", which only this host reaches");
  return part;
}

void beginHost(Run& run) {
  if (run.options.host.empty()) {
    // One host: status and down here no longer look for others.
    std::error_code ignored;
    // Usually there is no such file, so the error code is dropped and a failed removal does not
    // stop the start.
    std::filesystem::remove(run.dir + "/navsys.hosts", ignored);
    return;
  }
  // Written before the wait, so the file is there even when the wait below times out. The braces
  // fill HostRun by position, and its first three fields are all strings, so a swap would still
  // compile.
  writeHostRun(run.dir, {run.options.host, run.system.names_host, run.state.nameserver, run.options.ssl});
  // The host that runs the name server must not wait for it here, or it would wait for itself.
  if (servesNames(run)) return;
  say("waiting for the name server at " + run.state.nameserver + " on the host " + run.system.names_host);
  // Listing the names is the test: an rtc_client::Error means not yet, while another kind of
  // exception ends the wait at once.
  if (!waitFor(run.options.wait, [&] {
        try {
          run.client().list();
          return true;
        } catch (const rtc_client::Error&) {
          return false;
        }
      }))
    throw Failure("no name server answers at " + run.state.nameserver + " within " + secondsText(run.options.wait) +
                  ": start the host " + run.system.names_host + " first (navsys up --host " + run.system.names_host +
                  ")");
}

bool bridgeRunsHere(const Run& run) {
  // Only run.system.components is searched, so the answer is about this host only when that list
  // has already been cut to its part.
  for (const Component& c : run.system.components)
    if (c.type == run.system.bridge.type) return true;
  return false;
}

std::string hostLine(const Run& run) {
  std::string running;
  // Processes in other states are left out; with none running the line reads "host rover: nothing
  // running".
  for (const Process& p : run.state.processes)
    if (p.state == RunState::Running) running += (running.empty() ? "" : ", ") + p.name;
  return "host " + run.options.host + ": " + (running.empty() ? std::string("nothing") : running) + " running";
}

std::string fixAgeNote(const Run& run, std::optional<double> age, std::optional<double> silence) {
  if (run.options.host.empty() || !age || silence) return "";
  char text[48];
  // Rounded to whole seconds: an age of 2.4 gives " | fix 2 s old".
  std::snprintf(text, sizeof text, " | fix %.0f s old", *age);
  return text;
}

// The test for an empty host comes first because two empty names would otherwise compare equal on
// a system of one host.
bool servesNames(const Run& run) { return !run.options.host.empty() && run.options.host == run.system.names_host; }

Env nameServerEnv(const Run& run) {
  Env env;
  if (!servesNames(run) || !parsedServer(run.state.nameserver).ssl) return env;
  std::vector<std::string> words;
  std::string error;
  if (!RTC::transport::environment(run.options.ssl, words, error)) throw Failure(error);
  for (const std::string& word : words) {
    // Each word is NAME=VALUE, cut at its first equals sign, so "A=b=c" sets A to "b=c".
    const auto equals = word.find('=');
    env.emplace_back(word.substr(0, equals), word.substr(equals + 1));
  }
  return env;
}

}  // namespace navsys
