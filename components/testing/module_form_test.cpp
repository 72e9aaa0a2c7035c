// The loadable form of a component (COMPONENT, built as MODULE_PATH): it
// exports the undecorated <Name>Init and no program entry, and loading it
// registers the type with the same profile as the program's. MODULE_SUITE
// names the tests after the component.
#include "cycle_testing.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

namespace {

const std::string name = COMPONENT;
const std::string init = name + "Init";

TEST(MODULE_SUITE, ExportsItsRegistrationAndNoProgramEntry) {
  void* module = dlopen(MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  EXPECT_NE(dlsym(module, init.c_str()), nullptr) << init;
  EXPECT_EQ(dlsym(module, "main"), nullptr);
  EXPECT_EQ(dlsym(module, "MyModuleInit"), nullptr);
  EXPECT_EQ(dlsym(module, "_Z12MyModuleInitPN3RTC7ManagerE"), nullptr);  // as C++ names it
}

TEST(MODULE_SUITE, LoadingRegistersTheProfile) {
  RTC::Manager* manager = RTC::testing::localManager();
  ASSERT_TRUE(manager->load(MODULE_PATH, init.c_str()));
  RTC::RtcBase* component = manager->createComponent(COMPONENT);
  ASSERT_NE(component, nullptr);
  component_testing::expectProfile(component->getProperties(), name, "Console output component");
}

}  // namespace
