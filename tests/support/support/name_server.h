// A private CORBA naming service (omniNames) for one test: on a Unix
// socket in a private directory of the test's (where the programs that use
// it put their own sockets too), its data beside it, killed on destruction.
// Also lists and waits for the names bound in it.
#ifndef SUPPORT_NAME_SERVER_H
#define SUPPORT_NAME_SERVER_H

#include "support/process.h"
#include "support/wait.h"

#include <omniORB4/CORBA.h>

#include <memory>
#include <string>
#include <vector>

namespace support {

// The test process's broker, made on first use, with call and connect
// time-outs so that a hung peer fails a test instead of hanging it.
CORBA::ORB_ptr orb();

// A loopback TCP port that nothing listens on right now, for tests of TCP.
// Chosen below the kernel's ephemeral range.
int freePort();

class NameServer {
 public:
  // Starts omniNames on `dir`/sockets/names with its data in
  // `dir`/omninames and waits until it answers. Throws std::runtime_error
  // (with its log) when it cannot.
  explicit NameServer(const std::string& dir);
  ~NameServer();
  NameServer(const NameServer&) = delete;
  NameServer& operator=(const NameServer&) = delete;

  // Its process id; -1 once stopped.
  pid_t pid() const { return process_ ? process_->pid() : -1; }
  // The directory of its socket (0700), where the programs' go too.
  const std::string& socketDir() const { return socket_dir_; }
  // "unix:DIR/sockets/names", the form RTC_NAMESERVERS and -o corba.nameservers take.
  std::string address() const;
  // "corbaloc:omniunix:DIR/sockets/names:/NameService"
  std::string corbaloc() const;

  // Every name bound below the root, contexts walked, as
  // "vm.host_cxt/Testcomp0.rtc". Empty when the server does not answer.
  std::vector<std::string> names();
  // `name` is a full path or its last part ("Testcomp0.rtc").
  bool hasName(const std::string& name);
  bool waitForName(const std::string& name, Duration timeout = 10s);
  bool waitForNoName(const std::string& name, Duration timeout = 10s);
  // The object bound under a full path; nil when there is none.
  CORBA::Object_ptr resolve(const std::string& path);

  // Ends the server now (a test of what happens without one).
  void stop();
  // Starts it again on the same socket after stop(): with its data it has
  // every name it had (omniNames replays its log); without, it starts
  // empty, as a new server would. Throws std::runtime_error when it cannot.
  void restart(bool keep_data);

 private:
  // Starts omniNames with its data in `data`; false (its log in `log`)
  // when it does not come up.
  bool launch(const std::string& data, bool fresh, std::string& log);

  std::string dir_;
  std::string socket_dir_;
  std::string data_;
  int fresh_dirs_ = 0;
  std::unique_ptr<Process> process_;
};

}  // namespace support

#endif
