/*
 * Makes a system account for a test and lets programs or the calling thread act as it. The
 * OtherUser constructor checks for root and the tools, runs useradd and keeps the new ids; the
 * destructor runs userdel. Programs are started through setpriv, which takes on the ids and then
 * executes them, while FilesAs changes only the filesystem ids of its thread for as long as it
 * lives.
 */
#include "support/other_user.h"

#include "support/temp_dir.h"

#include <pwd.h>
#include <sys/fsuid.h>
#include <unistd.h>

#include <random>

namespace support {
namespace {

const char kUserAdd[] = "/usr/sbin/useradd";
const char kUserDel[] = "/usr/sbin/userdel";
const char kSetPriv[] = "/usr/bin/setpriv";

// useradd and userdel lock the account files; tests beside us may hold
// the lock a moment, so a refusal is tried again.
RunResult account(const char* tool, const std::vector<std::string>& args) {
  TempDir dir;
  RunResult r;
  waitUntil(
      [&] {
        r = support::run(dir.path(), tool, args, {}, 20s);
        // Only a failure that speaks of a lock is tried again; any other ends the wait with its
        // result.
        return r.code == 0 || r.err.find("lock") == std::string::npos;
      },
      20s, 100ms);
  return r;
}

}  // namespace

OtherUser::OtherUser() {
  if (geteuid() != 0) {
    reason_ = "the tests do not run as root, so they cannot make another user";
    return;
  }
  for (const char* tool : {kUserAdd, kUserDel, kSetPriv}) {
    if (access(tool, X_OK) != 0) {
      reason_ = std::string("no ") + tool + " to make another user with (Debian packages passwd, util-linux)";
      return;
    }
  }
  std::random_device random;
  // At most 15 characters, well within what useradd takes. Process 123456 with a draw of 70042
  // gives "gtest23456x42".
  name_ = "gtest" + std::to_string(getpid() % 100000) + "x" + std::to_string(random() % 10000);
  const RunResult made = account(kUserAdd, {"--system", "--no-create-home", "--home-dir", "/nonexistent", "--shell",
                                            "/usr/sbin/nologin", "--user-group", name_});
  const passwd* entry = made.code == 0 ? getpwnam(name_.c_str()) : nullptr;
  if (entry == nullptr) {
    reason_ = "useradd " + name_ + " failed (exit code " + std::to_string(made.code) + "): " + made.err;
    name_.clear();
    return;
  }
  uid_ = entry->pw_uid;
  gid_ = entry->pw_gid;
}

OtherUser::~OtherUser() {
  // The name is empty when the constructor gave up, and userdel is then not run.
  if (!name_.empty()) account(kUserDel, {name_});
}

std::vector<std::string> OtherUser::command(const std::string& program, const std::vector<std::string>& args) const {
  // Without --clear-groups the program would keep root's supplementary groups and the access they
  // give. The "--" keeps setpriv from reading the program's arguments as its own options.
  std::vector<std::string> words{"--reuid=" + std::to_string(uid_), "--regid=" + std::to_string(gid_), "--clear-groups",
                                 "--", program};
  words.insert(words.end(), args.begin(), args.end());
  return words;
}

Process OtherUser::start(const std::string& dir, const std::string& program, const std::vector<std::string>& args,
                         const Env& env) const {
  return Process(dir, kSetPriv, command(program, args), env);
}

RunResult OtherUser::run(const std::string& dir, const std::string& program, const std::vector<std::string>& args,
                         const Env& env, Duration timeout) const {
  return support::run(dir, kSetPriv, command(program, args), env, timeout);
}

FilesAs::FilesAs(const OtherUser& user) : uid_(geteuid()), gid_(getegid()) {
  if (!user.available()) {
    failure_ = user.reason();
    return;
  }
  // These calls answer with the ids before: a second one tells whether the
  // first took. They change the calling thread only.
  setfsgid(user.gid());
  // Leaving filesystem uid 0 also puts root's file capabilities, such as CAP_DAC_OVERRIDE, out of
  // effect for the thread, so permission checks come out as for the user. Going back to 0 restores
  // them.
  setfsuid(user.uid());
  if (static_cast<uid_t>(setfsuid(user.uid())) != user.uid() || static_cast<gid_t>(setfsgid(user.gid())) != user.gid())
    failure_ = "cannot reach files as " + user.name() + " (setfsuid, setfsgid refused)";
}

FilesAs::~FilesAs() {
  // The ids belong to a thread, so this has to run in the one that constructed the object.
  setfsuid(uid_);
  setfsgid(gid_);
}

}  // namespace support
