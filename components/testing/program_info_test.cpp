// Each component program's help lists the ports its component has: the
// same names, directions and record types, in the order they are
// registered.
#include "Fixreplay.h"
#include "GPS.h"
#include "Navbridge.h"
#include "Trackscribe.h"
#include "Waycalc.h"

#include <rtc/testing.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// One row of the table: program also serves as the trace label and the expected summary prefix,
// and make is a function so that each component is built only when its turn comes.
struct Case {
  const char* program;
  std::function<std::unique_ptr<RTC::RtcBase>()> make;
  RTC::config::ProgramInfo (*info)();
};

// Wraps construction of a C behind the common base pointer, so that components of different types
// fit in one table.
template <class C>
std::function<std::unique_ptr<RTC::RtcBase>()> maker() {
  return [] { return std::make_unique<C>(RTC::testing::localManager()); };
}

// Both lists go through this one format, so equal strings mean equal ports, for example "in in
// gpsdata".
std::string describe(const std::string& name, const std::string& direction, const std::string& type) {
  return name + " " + direction + " " + type;
}

TEST(ProgramInfo, PortsAreTheComponentsPorts) {
  const std::vector<Case> cases = {
      {"GPS", maker<GPS>(), GPSProgramInfo},
      {"Fixreplay", maker<Fixreplay>(), FixreplayProgramInfo},
      {"Waycalc", maker<Waycalc>(), WaycalcProgramInfo},
      {"Navbridge", maker<Navbridge>(), NavbridgeProgramInfo},
      {"Trackscribe", maker<Trackscribe>(), TrackscribeProgramInfo},
  };
  for (const Case& c : cases) {
    // The same checks run for each row, so a failure has to name its program.
    SCOPED_TRACE(c.program);
    const std::unique_ptr<RTC::RtcBase> component = c.make();
    std::vector<std::string> registered, listed;
    for (const RTC::PortBase* port : component->ports()) {
      registered.push_back(
          describe(port->name(), port->kind() == RTC::PortKind::In ? "in" : "out", port->dataType().name));
    }
    const RTC::config::ProgramInfo info = c.info();
    for (const RTC::config::PortInfo& port : info.ports) {
      listed.push_back(describe(port.name, port.direction, port.type));
      // The explanatory text has no counterpart in the component; it only has to be present.
      EXPECT_FALSE(port.what.empty()) << port.name;
    }
    // Comparing whole vectors makes a missing, extra or reordered port fail.
    EXPECT_EQ(listed, registered);
    // The summary starts with the program's name, as the console lines do.
    EXPECT_EQ(info.summary.rfind(std::string(c.program) + ": ", 0), 0u) << info.summary;
  }
}

}  // namespace
