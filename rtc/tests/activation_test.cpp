// A manager whose activation fails says why and returns false, and the
// program goes on to decide what to do; nothing it had taken stays behind.
// One manager per process, so one case per test.
#include <rtc/rtc.h>

#include <support/name_server.h>
#include <support/sandbox.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Initialises this process's manager with `options` and activates it;
// what the layer said on standard error goes to `said`.
bool activate(std::vector<std::string> options, std::string& said) {
  static std::vector<std::string> args;
  static std::vector<char*> argv;
  args = {"activation_test", "-o", "logger.log_level:info"};
  args.insert(args.end(), options.begin(), options.end());
  for (auto& arg : args) argv.push_back(&arg[0]);
  argv.push_back(nullptr);
  RTC::Manager* manager = RTC::Manager::init(static_cast<int>(args.size()), argv.data());
  CaptureStderr();
  bool active = manager->activateManager();
  said = GetCapturedStderr();
  return active;
}

TEST(Activation, NoNameServerToReachReturnsFalseAndSaysWhere) {
  support::TempDir dir;
  const std::string nowhere = "unix:" + dir.file("names");  // nothing listens there
  std::string said;
  EXPECT_FALSE(activate({"-o", "corba.nameservers:" + nowhere}, said));
  EXPECT_NE(said.find("activation_test: error: cannot reach the name server at " + nowhere), std::string::npos) << said;
  // Asked again, it stays down; nothing can be created on it.
  EXPECT_FALSE(RTC::Manager::instance()->activateManager());
  CaptureStderr();
  EXPECT_EQ(RTC::Manager::instance()->createComponent("Anything"), nullptr);
  EXPECT_NE(GetCapturedStderr().find("not active"), std::string::npos);
}

TEST(Activation, AModuleThatCannotBePreloadedReturnsFalseAndUnbindsTheManager) {
  support::Sandbox box;
  std::string said;
  EXPECT_FALSE(activate({"-o", "corba.nameservers:" + box.names().address(), "-o", "manager.bind_manager:yes", "-o",
                         "manager.modules.load_path:" + box.dir(), "-o", "manager.modules.preload:Nosuch"},
                        said));
  EXPECT_NE(said.find("bound as"), std::string::npos) << said;
  EXPECT_NE(said.find("error: cannot load Nosuch: no such file (looked in " + box.dir()), std::string::npos) << said;
  EXPECT_FALSE(box.names().hasName("manager.mgr"));
}

// What ends a program at init comes back to it as the exit code; the
// process goes on, with no manager made.
TEST(Activation, HelpVersionAndABadOptionComeBackFromInitAsTheExitCode) {
  struct Case {
    std::vector<std::string> options;
    int code;
    std::string said;
  };
  const Case cases[] = {
      {{"--bogus"}, 2, "--bogus"},
      {{"-o", "logger.log_level:loud"}, 2, "logger.log_level"},
      {{"--help"}, 0, "--version"},
      {{"--version"}, 0, "activation_test"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"activation_test"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    int code = -1;
    testing::internal::CaptureStdout();
    CaptureStderr();
    RTC::Manager* manager =
        RTC::Manager::init(static_cast<int>(args.size()), argv.data(), RTC::config::ProgramInfo(), code);
    std::fflush(stdout);
    const std::string said = testing::internal::GetCapturedStdout() + GetCapturedStderr();
    EXPECT_EQ(manager, nullptr) << c.options[0];
    EXPECT_EQ(code, c.code) << c.options[0];
    EXPECT_NE(said.find(c.said), std::string::npos) << c.options[0] << ": " << said;
  }
  EXPECT_EQ(RTC::Manager::instance(), nullptr);
}

}  // namespace
