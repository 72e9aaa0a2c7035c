// A private CORBA naming service (omniNames) for one test: on a free
// loopback port, its data in a directory of the test's, killed on
// destruction. Also lists and waits for the names bound in it.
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

// A loopback TCP port that nothing listens on right now. Chosen below the
// kernel's ephemeral range, so the brokers' own endpoints rarely take it.
int freePort();

class NameServer {
 public:
  // Starts omniNames with its data in `dir`/omninames and waits until it
  // answers. Throws std::runtime_error (with its log) when it cannot.
  explicit NameServer(const std::string& dir);
  ~NameServer();
  NameServer(const NameServer&) = delete;
  NameServer& operator=(const NameServer&) = delete;

  int port() const { return port_; }
  // Its process id; -1 once stopped.
  pid_t pid() const { return process_ ? process_->pid() : -1; }
  // "127.0.0.1:PORT", the form RTC_NAMESERVERS and -o corba.nameservers take.
  std::string address() const;
  // "corbaloc::127.0.0.1:PORT/NameService"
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
  // Starts it again on the same port after stop(): with its data it has
  // every name it had (omniNames replays its log); without, it starts
  // empty, as a new server would. Throws std::runtime_error when it cannot.
  void restart(bool keep_data);

 private:
  // Starts omniNames on port_ with its data in `data`; false (its log in
  // `log`) when it does not come up.
  bool launch(const std::string& data, bool fresh, std::string& log);

  std::string dir_;
  std::string data_;
  int fresh_dirs_ = 0;
  int port_ = 0;
  std::unique_ptr<Process> process_;
};

}  // namespace support

#endif
