/*
 * Runs a private omniNames on a Unix socket and looks into its name tree through the process's one
 * broker. The constructor and restart() both go through launch(), which polls until the server
 * answers or has exited. Lookups connect afresh by corbaloc each time, so they go on working after
 * a restart. A CORBA error in a lookup counts as no names or a nil object, which lets the waiting
 * calls simply poll hasName().
 */
#include "support/name_server.h"

#include "support/naming_path.h"

#include <omniORB4/Naming.hh>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <random>
#include <stdexcept>

namespace support {
namespace {

bool portIsFree(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A port counts as free when it can be bound on loopback. The socket is closed again at once, so
  // nothing keeps the port for the caller.
  const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

void walk(CosNaming::NamingContext_ptr context, const std::string& prefix, std::vector<std::string>& out, int depth) {
  CosNaming::BindingList_var list;
  CosNaming::BindingIterator_var rest;
  context->list(1000, list.out(), rest.out());
  for (CORBA::ULong i = 0; i < list->length(); ++i) {
    const CosNaming::Binding& b = list[i];
    const std::string path = prefix + pathText(b.binding_name);
    // The depth limit ends the walk where contexts are bound in a circle: a context met at depth 8
    // is listed as a plain name instead of being entered.
    if (b.binding_type == CosNaming::ncontext && depth < 8) {
      CORBA::Object_var obj = context->resolve(b.binding_name);
      CosNaming::NamingContext_var sub = CosNaming::NamingContext::_narrow(obj);
      if (!CORBA::is_nil(sub)) walk(sub, path + "/", out, depth + 1);
    } else {
      out.push_back(path);
    }
  }
  // The iterator is an object in the server that lasts until it is destroyed.
  if (!CORBA::is_nil(rest)) rest->destroy();
}

}  // namespace

CORBA::ORB_ptr orb() {
  static std::once_flag once;
  static CORBA::ORB_var the_orb;
  std::call_once(once, [] {
    int argc = 0;
    // On loopback alone: the kit serves a port of its own (the feed's).
    const char* options[][2] = {{"endPoint", "giop:tcp:127.0.0.1:"}, {nullptr, nullptr}};
    the_orb = CORBA::ORB_init(argc, nullptr, "omniORB4", options);
    // Both limits are in milliseconds and hold for the whole process: 5 s for a call, 2 s for a
    // connection.
    omniORB::setClientCallTimeout(5000);
    omniORB::setClientConnectTimeout(2000);
  });
  // The static keeps the reference; callers must not release what they get.
  return the_orb.in();
}

int freePort() {
  // The process id goes into the seed so that test processes running side by side draw different
  // ports.
  static std::mt19937 random(static_cast<unsigned>(getpid()) * 7919u ^ static_cast<unsigned>(std::random_device{}()));
  std::uniform_int_distribution<int> pick(20000, 32000);
  for (int tries = 0; tries < 200; ++tries) {
    const int port = pick(random);
    if (portIsFree(port)) return port;
  }
  throw std::runtime_error("no free loopback port found between 20000 and 32000");
}

NameServer::NameServer(const std::string& dir) : dir_(dir + "/omninames"), socket_dir_(dir + "/sockets"), data_(dir_) {
  // A directory that is already there is used as it is.
  if (mkdir(socket_dir_.c_str(), 0700) != 0 && errno != EEXIST)
    throw std::runtime_error("cannot make " + socket_dir_ + ": " + std::strerror(errno));
  std::string log;
  if (!launch(data_, true, log)) throw std::runtime_error("cannot start a private omniNames:\n" + log);
}

bool NameServer::launch(const std::string& data, bool fresh, std::string& log) {
  mkdir(data.c_str(), 0755);
  // -start's port is unused: the endpoint replaces it.
  std::vector<std::string> args{
      "-datadir", data, "-ORBendPoint", "giop:unix:" + socket_dir_ + "/names", "-ORBunixTransportPermission", "600"};
  // -start makes omniNames begin a new log, which it does only in a data directory that has none.
  // On old data it has to be left out, so that the log there is read.
  if (fresh) args.insert(args.begin(), {"-start", "2809"});
  process_ = std::make_unique<Process>(data, "/usr/bin/omniNames", args);
  // Up once it has printed its root context (it listens then) and answers.
  bool up = waitUntil(
      [&] {
        // An exited server ends the wait early instead of using up the 10 s; the running() test
        // after the wait tells this from success.
        if (!process_->running()) return true;
        if (process_->output(Stream::Err).find("Root context is") == std::string::npos) return false;
        try {
          CORBA::Object_var obj = orb()->string_to_object(corbaloc().c_str());
          return !obj->_non_existent();
        } catch (const CORBA::Exception&) {
          return false;
        }
      },
      10s);
  if (up && process_->running()) return true;
  // Taken before the reset, which kills the server and drops the Process that knows its output
  // files.
  log = process_->describe();
  process_.reset();
  return false;
}

void NameServer::restart(bool keep_data) {
  stop();
  std::string data = data_;
  // The counter gives each empty start a directory of its own: "omninames.fresh1" at first and, as
  // data_ moves along, "omninames.fresh1.fresh2" after it.
  if (!keep_data) data = data_ + ".fresh" + std::to_string(++fresh_dirs_);
  std::string log;
  if (!launch(data, !keep_data, log))
    throw std::runtime_error("cannot start omniNames again on " + address() + ":\n" + log);
  // Set only once the server is up, so a failed restart leaves the earlier data for the next try.
  data_ = data;
}

NameServer::~NameServer() { stop(); }

void NameServer::stop() {
  // SIGTERM first, and SIGKILL if the server is still there after 2 s. A second stop() finds no
  // process and does nothing.
  if (process_) process_->terminate(2s);
  process_.reset();
}

std::string NameServer::address() const { return "unix:" + socket_dir_ + "/names"; }

std::string NameServer::corbaloc() const { return "corbaloc:omniunix:" + socket_dir_ + "/names:/NameService"; }

std::vector<std::string> NameServer::names() {
  std::vector<std::string> out;
  try {
    CORBA::Object_var obj = orb()->string_to_object(corbaloc().c_str());
    CosNaming::NamingContext_var root = CosNaming::NamingContext::_narrow(obj);
    if (!CORBA::is_nil(root)) walk(root, "", out, 0);
  } catch (const CORBA::Exception&) {
    // Names found before an error are dropped, so a half-walked tree is not returned.
    out.clear();
  }
  return out;
}

bool NameServer::hasName(const std::string& name) {
  for (const auto& bound : names()) {
    if (bound == name) return true;
    // The last part has to match as a whole, from a slash on. For "Testcomp0.rtc" (13 characters)
    // in "vm.host_cxt/Testcomp0.rtc" (25) the character looked at is index 11, the slash.
    if (bound.size() > name.size() && bound[bound.size() - name.size() - 1] == '/' &&
        bound.compare(bound.size() - name.size(), name.size(), name) == 0)
      return true;
  }
  return false;
}

bool NameServer::waitForName(const std::string& name, Duration timeout) {
  return waitUntil([&] { return hasName(name); }, timeout, 20ms);
}

bool NameServer::waitForNoName(const std::string& name, Duration timeout) {
  // A server that does not answer has no names by names(), so this also comes true when the server
  // is gone.
  return waitUntil([&] { return !hasName(name); }, timeout, 20ms);
}

CORBA::Object_ptr NameServer::resolve(const std::string& path) {
  try {
    CORBA::Object_var obj = orb()->string_to_object(corbaloc().c_str());
    CosNaming::NamingContext_var root = CosNaming::NamingContext::_narrow(obj);
    if (CORBA::is_nil(root)) return CORBA::Object::_nil();
    // An unbound name raises a CORBA exception here and so ends as nil too. The caller owns the
    // reference returned.
    return root->resolve(namingPath(path));
  } catch (const CORBA::Exception&) {
    return CORBA::Object::_nil();
  }
}

}  // namespace support
