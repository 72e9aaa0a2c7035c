// The bundled route must be exactly what its script makes, and be a route.
#include "support/process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// getline drops the newline but keeps a carriage return, so with the newline put back a "\r\n"
// ending can be checked. A last line without a newline gains one.
std::vector<std::string> crlfLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
  return lines;
}

TEST(MakeRoute, CommittedRouteIsWhatTheScriptMakes) {
  support::TempDir dir;
  auto made = support::run(dir.path(), "/bin/bash", {BIN_make_route, BIN_nmea_sim, "-"});
  ASSERT_EQ(made.code, 0) << made.err;
  const std::string committed = support::readFile(ROUTE_FILE);
  // The whole texts are compared first, byte for byte; the split into lines serves the message.
  if (made.out == committed) return;
  // Show the first line that differs rather than two walls of text.
  auto a = crlfLines(committed), b = crlfLines(made.out);
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  ADD_FAILURE() << ROUTE_FILE << " differs from what tools/make-route makes, first at line " << i + 1
                << ":\n  committed: " << (i < a.size() ? a[i] : "(end)")
                << "  made:      " << (i < b.size() ? b[i] : "(end)") << "Run tools/make-route and review the change.";
}

TEST(MakeRoute, RouteIsFiveMinutesOfCrLfLinesWithSomeDropouts) {
  const std::string route = support::readFile(ROUTE_FILE);
  auto lines = crlfLines(route);
  // At one line a second, 300 lines are five minutes. Stopping here also keeps lines.front() below
  // from meeting an empty list.
  ASSERT_EQ(lines.size(), 300u);
  int dropouts = 0;
  for (const auto& line : lines) {
    ASSERT_GE(line.size(), 3u);
    EXPECT_EQ(line.substr(line.size() - 2), "\r\n") << line;
    // Index 17 is the status field: "$GPRMC," takes 7 characters, "093000.00" 9 and the comma 1.
    dropouts += line[17] == 'V';
  }
  EXPECT_GE(dropouts, 3);
  EXPECT_LE(dropouts, 15);
  // The 45 characters reach to the E, so start time, start position and a valid first fix are all
  // pinned.
  EXPECT_EQ(lines.front().substr(0, 45), "$GPRMC,093000.00,A,3540.84200,N,13945.88800,E");
}

}  // namespace
