/*
 * Gives each test a working directory of its own and hands back what it prints as text. SetUp
 * remembers the current directory and enters a temporary one; TearDown goes back before letting go
 * of it, so relative file names used in between resolve inside it.
 */
#include "component_test.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace component_testing {

ConsoleOutput capture(const std::function<void()>& action) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  action();
  ConsoleOutput output;
  output.out = ::testing::internal::GetCapturedStdout();
  output.err = ::testing::internal::GetCapturedStderr();
  return output;
}

RTC::TimedLong order(CORBA::Long data) {
  RTC::TimedLong record{};
  record.data = data;
  return record;
}

registered registerAndCreate(void (*init)(RTC::Manager*), const std::string& name) {
  RTC::Manager* manager = RTC::testing::localManager();
  init(manager);
  registered made;
  // Only the creation is captured; anything init prints goes to the test's normal output.
  made.console = capture([&] { made.component = manager->createComponent(name.c_str()); });
  return made;
}

void ComponentTest::SetUp() {
  dir_ = std::make_unique<support::TempDir>();
  // Given a null buffer, getcwd allocates the string itself, hence the free below.
  char* here = getcwd(nullptr, 0);
  ASSERT_NE(here, nullptr) << "getcwd: " << std::strerror(errno);
  previous_ = here;
  std::free(here);
  ASSERT_EQ(chdir(dir_->path().c_str()), 0) << dir_->path() << ": " << std::strerror(errno);
}

void ComponentTest::TearDown() {
  // Still empty when SetUp stopped at getcwd, as gtest runs TearDown even then.
  if (!previous_.empty()) {
    EXPECT_EQ(chdir(previous_.c_str()), 0) << previous_ << ": " << std::strerror(errno);
  }
  dir_.reset();
}

void ComponentTest::writeFile(const std::string& name, const std::string& text) const {
  std::ofstream file(dir_->file(name), std::ios::binary);
  file << text;
  // Flushing brings a failed write to light here; a failed open also ends up here.
  if (!file.flush()) throw std::runtime_error("cannot write " + dir_->file(name));
}

double seconds(steady_clock::time_point from, steady_clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

}  // namespace component_testing
