// Another local account, for tests of what someone else on the host can
// reach: a throw-away user made with useradd when the tests run as root,
// and removed with userdel at the end. Elsewhere it is not available, and
// says why, for the test to skip with that reason.
//
//   support::OtherUser other;
//   if (!other.available()) GTEST_SKIP() << other.reason();
//   auto r = other.run(box.dir(), BIN_rtc_ctl, {"ls"}, box.env());
#ifndef SUPPORT_OTHER_USER_H
#define SUPPORT_OTHER_USER_H

#include "support/process.h"

#include <sys/types.h>

#include <string>
#include <vector>

namespace support {

class OtherUser {
 public:
  OtherUser();
  ~OtherUser();
  OtherUser(const OtherUser&) = delete;
  OtherUser& operator=(const OtherUser&) = delete;

  bool available() const { return reason_.empty(); }
  // Why there is none: not root, no useradd, useradd failed.
  const std::string& reason() const { return reason_; }
  const std::string& name() const { return name_; }
  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }

  // A program started or run as this user (through setpriv, without any
  // of the test's groups), in `dir`, its output captured as Process does.
  Process start(const std::string& dir, const std::string& program, const std::vector<std::string>& args = {},
                const Env& env = {}) const;
  RunResult run(const std::string& dir, const std::string& program, const std::vector<std::string>& args = {},
                const Env& env = {}, Duration timeout = 30s) const;

 private:
  std::vector<std::string> command(const std::string& program, const std::vector<std::string>& args) const;

  std::string name_;
  std::string reason_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

// While it lives, the calling thread reaches files as `user` does (its
// file-system ids; root's powers over files are dropped with them), for
// code that runs in the test's own process, a component driven there, say.
// Everything else of the process stays as it was.
class FilesAs {
 public:
  explicit FilesAs(const OtherUser& user);
  ~FilesAs();
  FilesAs(const FilesAs&) = delete;
  FilesAs& operator=(const FilesAs&) = delete;
  // Why the ids could not be taken; "" when they were.
  const std::string& failure() const { return failure_; }

 private:
  uid_t uid_;
  gid_t gid_;
  std::string failure_;
};

}  // namespace support

#endif
