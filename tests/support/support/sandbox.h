// What a multi-process test needs, in one object: a private temporary
// directory and a private name server, and programs started there with
// RTC_NAMESERVERS pointing at that server.
//
//   support::Sandbox box;
//   auto comp = box.start(BIN_testcomp);
//   ASSERT_TRUE(box.names().waitForName("testcomp0.rtc")) << comp.describe();
//   auto ls = box.run(BIN_rtc_ctl, {"ls"});
//   EXPECT_EQ(ls.code, 0) << ls.err;
#ifndef SUPPORT_SANDBOX_H
#define SUPPORT_SANDBOX_H

#include "support/name_server.h"
#include "support/process.h"
#include "support/temp_dir.h"

#include <string>
#include <vector>

namespace support {

class Sandbox {
 public:
  Sandbox();

  const std::string& dir() const { return dir_.path(); }
  std::string file(const std::string& name) const { return dir_.file(name); }
  NameServer& names() { return names_; }
  // RTC_NAMESERVERS for this sandbox's server, then `extra`.
  Env env(const Env& extra = {}) const;

  // Starts a program in the sandbox's directory.
  Process start(const std::string& program, const std::vector<std::string>& args = {}, const Env& extra = {});
  // Runs a program to its end in the sandbox's directory.
  RunResult run(const std::string& program, const std::vector<std::string>& args = {}, const Env& extra = {},
                Duration timeout = 30s);

 private:
  TempDir dir_;
  NameServer names_;
};

}  // namespace support

#endif
