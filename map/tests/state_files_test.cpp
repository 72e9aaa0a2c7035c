// The run directory's alerts state file, as the map reads it.
#include "alerts_state.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(AlertsState, ReadsQualityWithUnknownsAndEachAlarm) {
  std::string why;
  const auto alerts = navmap::parseAlertsState(
      "quality 7 - 1\n"
      "alarm fix-lost 2026-12-21T15:40:02Z no fix for 12 s\n"
      "alarm receiver-silent 2026-12-21T15:40:05Z receiver silent\n",
      &why);
  ASSERT_TRUE(alerts) << why;
  EXPECT_TRUE(alerts->quality_known);
  EXPECT_EQ(alerts->satellites, 7);
  // The "-" in the file is an unknown HDOP: it is read as an empty value, not as zero, and
  // qualityText leaves it out.
  EXPECT_FALSE(alerts->hdop);
  EXPECT_EQ(alerts->quality, 1);
  ASSERT_EQ(alerts->alarms.size(), 2u);
  EXPECT_EQ(alerts->alarms[0].kind, "fix-lost");
  EXPECT_EQ(alerts->alarms[0].since, "2026-12-21T15:40:02Z");
  // The text is the rest of the line after the time, spaces included.
  EXPECT_EQ(alerts->alarms[0].text, "no fix for 12 s");
  EXPECT_EQ(alerts->alarms[1].text, "receiver silent");
  EXPECT_EQ(navmap::qualityText(*alerts), "7 satellites, quality 1");

  // An empty file is accepted, with nothing known and no alarm, which is not the same as a
  // refusal.
  const auto empty = navmap::parseAlertsState("", &why);
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->quality_known);
  EXPECT_TRUE(empty->alarms.empty());
  EXPECT_EQ(navmap::qualityText(*navmap::parseAlertsState("quality 12 0.9 2\n", &why)),
            "12 satellites, HDOP 0.9, quality 2");
}

TEST(AlertsState, RefusesLinesOfNeitherKind) {
  // In turn: a field too few, a word for a number, a field too many, an alarm without its time,
  // and an unknown kind. The last has a good first line, yet the whole file is refused.
  for (const char* text : {"quality 7 1\n", "quality 7 x 1\n", "quality 7 1.2 1 more\n", "alarm fix-lost\n",
                           "quality 7 1.2 1\nwarning something\n"}) {
    std::string why;
    EXPECT_FALSE(navmap::parseAlertsState(text, &why)) << text;
    EXPECT_EQ(why.compare(0, 5, "line "), 0) << why;
  }
}

}  // namespace
