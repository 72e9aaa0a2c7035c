// Another user on the same host gets nowhere: not to the name server, not
// to a component even with its reference in hand, not into the system
// with rtc-ctl or navsys; each tool says "permission denied", not what the
// broker raised. The same calls as the system's user get through.
#include "support/naming_path.h"
#include "support/other_user.h"
#include "support/sandbox.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

namespace {

using namespace std::chrono_literals;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The full name of the first binding that ends in `leaf`.
std::string pathOf(support::NameServer& names, const std::string& leaf) {
  for (const std::string& name : names.names())
    if (name.size() > leaf.size() && name.compare(name.size() - leaf.size(), leaf.size(), leaf) == 0) return name;
  return "";
}

class AnotherUser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!other.available()) GTEST_SKIP() << other.reason();
    component = std::make_unique<support::Process>(box.start(BIN_Testcomp));
    ASSERT_TRUE(box.names().waitForName("Testcomp0.rtc")) << component->describe();
    CORBA::Object_var object = box.names().resolve(pathOf(box.names(), "/Testcomp0.rtc"));
    ASSERT_FALSE(CORBA::is_nil(object));
    CORBA::String_var text = support::orb()->object_to_string(object);
    reference = text.in();
  }

  support::OtherUser other;
  support::Sandbox box;
  std::unique_ptr<support::Process> component;
  std::string reference;  // the component's IOR
};

TEST_F(AnotherUser, ReachesNeitherTheNameServerNorAComponentByItsReference) {
  for (const std::string& target : {box.names().corbaloc(), reference}) {
    SCOPED_TRACE(target.substr(0, 60));
    const support::RunResult ours = support::run(box.dir(), BIN_reach, {target});
    EXPECT_EQ(ours.code, 0) << ours.out << ours.err;
    const support::RunResult theirs = other.run(box.dir(), BIN_reach, {target});
    EXPECT_EQ(theirs.code, 1) << theirs.out << theirs.err;
  }
  // With the directory open to passers-by, each socket is still ours alone.
  ASSERT_EQ(chmod(box.names().socketDir().c_str(), 0711), 0);
  const support::RunResult through = other.run(box.dir(), BIN_reach, {reference});
  chmod(box.names().socketDir().c_str(), 0700);
  EXPECT_EQ(through.code, 1) << through.out << through.err;
}

TEST_F(AnotherUser, IsToldPermissionDeniedByTheToolsAndBindsNothing) {
  struct Case {
    const char* what;
    const char* program;
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {"rtc-ctl by the name server's address", BIN_rtc_ctl, {"ls"}, 3},
      {"rtc-ctl by the run directory", BIN_rtc_ctl, {"--run-dir", box.dir(), "ls"}, 3},
      {"a component program", BIN_Testcomp, {}, 1},
#ifdef BIN_navsys
      {"navsys status", BIN_navsys, {"status", "--run-dir", box.dir()}, 1},
      {"navsys down", BIN_navsys, {"down", "--run-dir", box.dir()}, 1},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const support::RunResult r = other.run(box.dir(), c.program, c.args, box.env(), 30s);
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    EXPECT_TRUE(has(r.err, "ermission denied")) << r.err;
    EXPECT_FALSE(has(r.err, "CORBA")) << r.err;
  }
  EXPECT_EQ(box.names().names().size(), 1u) << "only Testcomp0 is bound";
  // The system's user gets in the same ways.
  const support::RunResult ls = support::run(box.dir(), BIN_rtc_ctl, {"--run-dir", box.dir(), "ls"}, {});
  EXPECT_EQ(ls.code, 0) << ls.err;
  EXPECT_TRUE(has(ls.out, "Testcomp0")) << ls.out;
}

}  // namespace
