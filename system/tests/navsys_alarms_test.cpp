// The alarms as free functions: which conditions a look shows, and how
// they are raised and cleared over a run of looks; the state file.
#include "alarms.h"
#include "alerts_state.h"
#include "options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace navsys;

// Short spans, as a test would set them.
AlarmSettings settings() {
  // The tables below depend on these numbers: the expected texts quote them ("no fix for 5 s",
  // "above 5", "fewer than 4") and the sequences are timed for a grace of 2. Changing one means
  // changing the cases with it.
  AlarmSettings s;
  s.grace = 2;
  s.no_fix = 5;
  s.max_hdop = 5;
  s.min_satellites = 4;
  s.log_stall = 10;
  return s;
}

// A look in which no condition holds. Each case starts from it, so whatever is found comes from
// what the case changed. The quality is given as satellites, HDOP and GGA quality, in that order.
AlarmLook good() {
  AlarmLook look;
  look.first_fix = true;
  look.running = true;
  look.fix_age = 0.5;
  look.status = 'A';
  look.quality = {9, 0.9, 1};
  look.receiver_state = "connected";
  return look;
}

struct ConditionCase {
  const char* legend;
  AlarmLook look;
  std::vector<std::string> texts;  // in the order of AlarmKind
};

// Applies the change to a fresh copy of the good look, so no case can affect another, and lets the
// table name only the fields that differ.
template <class Change>
AlarmLook with(Change change) {
  AlarmLook look = good();
  change(look);
  return look;
}

// A value equal to its limit is still good: a fix age of 5 or an HDOP of 5 shows nothing, while 6
// and 25 do. The text for an old fix quotes the span, 5 s, not the age of 6.
const ConditionCase condition_cases[] = {
    {"a good fix", good(), {}},
    {"status V", with([](AlarmLook& l) { l.status = 'V'; }), {"fix lost (status V)"}},
    {"GGA quality 0, with the HDOP of no fix (no low quality besides)",
     with([](AlarmLook& l) {
       // Taken alone, an HDOP of 99.99 and 0 satellites would both break the quality limits, but
       // without a fix only the loss is shown.
       l.quality = {0, 99.99, 0};
     }),
     {"fix lost (GGA quality 0)"}},
    {"no new fix for longer than the span", with([](AlarmLook& l) { l.fix_age = 6; }), {"fix lost (no fix for 5 s)"}},
    {"no new fix, as long as the span", with([](AlarmLook& l) { l.fix_age = 5; }), {}},
    {"run order off: no fix is asked for",
     with([](AlarmLook& l) {
       // The age and the status would each mean a lost fix; with the run order off neither may
       // count.
       l.running = false;
       l.fix_age = 60;
       l.status = 'V';
     }),
     {}},
    {"HDOP 25 with status A", with([](AlarmLook& l) { l.quality.hdop = 25; }), {"low quality (HDOP 25 above 5)"}},
    {"HDOP at the threshold", with([](AlarmLook& l) { l.quality.hdop = 5; }), {}},
    {"three satellites",
     with([](AlarmLook& l) { l.quality.satellites = 3; }),
     {"low quality (3 satellites, fewer than 4)"}},
    {"quality unknown (a replay)",
     with([](AlarmLook& l) {
       // An empty quality and a status of 0 stand for values that are not known. They must not be
       // taken for 0 satellites or a lost fix.
       l.quality = {};
       l.status = 0;
     }),
     {}},
    {"receiver silent", with([](AlarmLook& l) { l.receiver_state = "silent"; }), {"receiver silent"}},
    {"receiver gone, trying again",
     with([](AlarmLook& l) { l.receiver_state = "gone, trying again in 2 s"; }),
     {"receiver gone"}},
    {"the device unplugged", with([](AlarmLook& l) { l.device_gone = true; }), {"receiver gone"}},
    {"the track log's error",
     with([](AlarmLook& l) { l.log_error = "No space left on device"; }),
     {"track log not written (No space left on device)"}},
    {"several at once, in their order",
     with([](AlarmLook& l) {
       l.status = 'V';
       l.receiver_state = "silent";
       l.log_error = "disk full";
     }),
     {"fix lost (status V)", "receiver silent", "track log not written (disk full)"}},
};

TEST(Alarms, ConditionsOfOneLook) {
  for (const ConditionCase& c : condition_cases) {
    SCOPED_TRACE(c.legend);
    // conditions() remembers the track log's count here from look to look, so each case needs its
    // own.
    LogProgress progress;
    std::vector<std::string> texts;
    // The whole list is compared, so an extra condition or a wrong order fails as a missing one
    // does.
    for (const Condition& held : conditions(c.look, settings(), progress)) texts.push_back(held.text);
    EXPECT_EQ(texts, c.texts);
  }
}

// The track log: fixes that move while its count stands still.
TEST(Alarms, TrackLogNotGrowingWhileFixesMove) {
  // All the looks below share this memory, so they must run in this order.
  LogProgress progress;
  auto at = [&](double now, long logged, double moved) {
    AlarmLook look = good();
    look.now = now;
    look.logged = logged;
    look.moved_at = moved;
    return conditions(look, settings(), progress);
  };
  EXPECT_TRUE(at(0, 5, 0).empty());
  // The count goes from 5 to 6 here, which is the last line logged until the end of the test.
  EXPECT_TRUE(at(1, 6, 1).empty());
  EXPECT_TRUE(at(11, 6, 1).empty()) << "a vehicle standing still since its last line is not a fault";
  // This is the first move since that line, and the stall is measured from it: at 22 it has lasted
  // 10 s, which is not yet over the span, and at 23 it has lasted 11 s.
  EXPECT_TRUE(at(12, 6, 12).empty());
  EXPECT_TRUE(at(22, 6, 22).empty()) << "ten seconds of moves, as long as the span";
  // The text gives the span of 10 s, not the 11 s that have passed.
  const std::vector<Condition> stalled = at(23, 6, 23);
  ASSERT_EQ(stalled.size(), 1u);
  EXPECT_EQ(stalled[0].text, "track log not written for 10 s while fixes come");
  EXPECT_TRUE(at(24, 7, 24).empty()) << "a line logged ends it";
}

// One look of a sequence: at `now`, these kinds hold; what is raised and
// cleared then.
struct Step {
  double now;
  std::vector<AlarmKind> holding;
  bool first_fix;
  std::vector<std::string> raised, cleared;  // alarm words
};

struct SequenceCase {
  const char* legend;
  std::vector<Step> steps;
};

const AlarmKind lost = AlarmKind::FixLost, low = AlarmKind::LowQuality, gone = AlarmKind::ReceiverGone;

// With a grace of 2, a condition that begins at 1 is raised at 3: unlike the limits above,
// reaching the grace is enough. Clearing works the same way, gone at 21 and cleared at 23. If the
// condition returns meanwhile, the wait to clear starts again: low quality ends at 3, is back at
// 4, ends at 5 and is cleared only at 7. The time before the first fix still counts towards the
// grace, so a receiver gone since 0 is raised at once when the fix comes at 6.
const SequenceCase sequence_cases[] = {
    {"raised once after the grace, cleared once after it",
     {{0, {}, true, {}, {}},
      {1, {lost}, true, {}, {}},
      {2, {lost}, true, {}, {}},
      {3, {lost}, true, {"fix-lost"}, {}},
      {4, {lost}, true, {}, {}},
      {20, {lost}, true, {}, {}},
      {21, {}, true, {}, {}},
      {22, {}, true, {}, {}},
      {23, {}, true, {}, {"fix-lost"}},
      {24, {}, true, {}, {}}}},
    {"a single bad sentence raises nothing",
     {{0, {}, true, {}, {}},
      {1, {lost}, true, {}, {}},
      {2, {}, true, {}, {}},
      {3, {lost}, true, {}, {}},
      {4, {}, true, {}, {}},
      {10, {}, true, {}, {}}}},
    {"a single good sentence clears nothing",
     {{0, {low}, true, {}, {}},
      {2, {low}, true, {"low-quality"}, {}},
      {3, {}, true, {}, {}},
      {4, {low}, true, {}, {}},
      {5, {}, true, {}, {}},
      {7, {}, true, {}, {"low-quality"}}}},
    {"never before the first fix; raised at it when it held long enough",
     {{0, {gone}, false, {}, {}},
      {5, {gone}, false, {}, {}},
      {6, {gone}, true, {"receiver-gone"}, {}},
      {7, {}, true, {}, {}},
      {9, {}, true, {}, {"receiver-gone"}}}},
    {"two at once, each on its own",
     {{0, {lost, gone}, true, {}, {}},
      {2, {lost, gone}, true, {"fix-lost", "receiver-gone"}, {}},
      {3, {gone}, true, {}, {}},
      {5, {gone}, true, {}, {"fix-lost"}},
      {6, {}, true, {}, {}},
      {8, {}, true, {}, {"receiver-gone"}}}},
};

std::vector<std::string> words(const std::vector<Alarm>& alarms) {
  std::vector<std::string> out;
  for (const Alarm& a : alarms) out.push_back(alarmWord(a.kind));
  return out;
}

TEST(Alarms, RaisedAndClearedOnce) {
  for (const SequenceCase& c : sequence_cases) {
    SCOPED_TRACE(c.legend);
    // stepAlarms keeps the waiting and raised alarms in this list between looks, so it lives as
    // long as the sequence.
    std::vector<Alarm> alarms;
    for (const Step& step : c.steps) {
      SCOPED_TRACE("at " + std::to_string(step.now));
      std::vector<Condition> holding;
      // Only the kinds matter in this test, so the alarm's word serves as its text too.
      for (AlarmKind kind : step.holding) holding.push_back({kind, alarmWord(kind)});
      const AlarmChanges changes =
          stepAlarms(alarms, holding, step.now, step.first_fix, "T" + std::to_string(step.now), settings());
      EXPECT_EQ(words(changes.raised), step.raised);
      EXPECT_EQ(words(changes.cleared), step.cleared);
    }
    EXPECT_TRUE(raisedAlarms(alarms).empty()) << "each sequence ends with every alarm cleared";
  }
}

TEST(Alarms, RaisedOnesKeepTheirTextAndTime) {
  std::vector<Alarm> alarms;
  AlarmSettings s = settings();
  // Without a grace the alarm is raised in the same look that first shows the condition.
  s.grace = 0;
  stepAlarms(alarms, {{lost, "fix lost (status V)"}}, 10, true, "2026-12-21T15:40:02Z", s);
  // The same kind holds for another reason one second later. That is still the one alarm, and it
  // keeps the text and the time it was raised with.
  stepAlarms(alarms, {{lost, "fix lost (no fix for 5 s)"}}, 11, true, "2026-12-21T15:40:03Z", s);
  const std::vector<Alarm> raised = raisedAlarms(alarms);
  ASSERT_EQ(raised.size(), 1u);
  EXPECT_EQ(raised[0].text, "fix lost (status V)");
  EXPECT_EQ(raised[0].since, "2026-12-21T15:40:02Z");
  EXPECT_EQ(alarmNote(raised), " | alarm: fix lost (status V)");
}

// A value that is not known is left out together with its comma, while 0 satellites is known and
// shown. The GGA quality never appears in these texts. isQualityText must know such a text from
// other notes, and "9 satellites" is not the form written here.
TEST(Alarms, QualityText) {
  EXPECT_EQ(qualityText({9, 0.9, 1}), "9 sats, HDOP 0.9");
  EXPECT_EQ(qualityText({12, 25, 1}), "12 sats, HDOP 25");
  EXPECT_EQ(qualityText({std::nullopt, 1.25, std::nullopt}), "HDOP 1.25");
  EXPECT_EQ(qualityText({0, std::nullopt, 0}), "0 sats");
  EXPECT_EQ(qualityText({}), "");
  for (const char* part : {"9 sats, HDOP 0.9", "HDOP 1.25", "0 sats"}) EXPECT_TRUE(isQualityText(part)) << part;
  for (const char* part : {"no fix for 7 s", "sats", "9 satellites"}) EXPECT_FALSE(isQualityText(part)) << part;
}

TEST(AlertsState, WrittenAndReadBack) {
  Alarm a{lost, "fix lost (status V)", "2026-12-21T15:40:02Z", std::nullopt, std::nullopt, true};
  const std::string text = alertsText({9, 0.9, 1}, {a});
  // The alarm's text comes last on its line because it contains spaces; the reader takes all that
  // follows the time.
  EXPECT_EQ(text, "quality 9 0.9 1\nalarm fix-lost 2026-12-21T15:40:02Z fix lost (status V)\n");
  const AlertsState back = parseAlerts(text);
  EXPECT_EQ(back.quality.satellites, 9);
  EXPECT_EQ(back.quality.hdop, 0.9);
  EXPECT_EQ(back.quality.quality, 1);
  ASSERT_EQ(back.alarms.size(), 1u);
  // The kind is read back as its word, not as an AlarmKind.
  EXPECT_EQ(back.alarms[0].kind, "fix-lost");
  EXPECT_EQ(back.alarms[0].since, "2026-12-21T15:40:02Z");
  EXPECT_EQ(back.alarms[0].text, "fix lost (status V)");

  // A dash holds the place of each unknown value, so the three columns stay put and are read back
  // as nothing rather than as zero.
  EXPECT_EQ(alertsText({}, {}), "quality - - -\n");
  const AlertsState unknown = parseAlerts("quality - - -\n");
  EXPECT_FALSE(unknown.quality.satellites);
  EXPECT_FALSE(unknown.quality.hdop);
  EXPECT_FALSE(unknown.quality.quality);
}

// Builds an argument list as main would get it, program name first. The pointers are taken after
// the insert, which can move the strings, and they stay valid because `words` lives until
// parseOptions returns.
Options parse(std::vector<std::string> words) {
  words.insert(words.begin(), "navsys");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  return parseOptions(static_cast<int>(argv.size()), argv.data());
}

TEST(Alarms, SpansAndLimitsAreOptionsOfUp) {
  const AlarmSettings defaults = parse({"up", "--run-dir", "/r"}).alarms;
  EXPECT_EQ(defaults.grace, 3);
  EXPECT_EQ(defaults.no_fix, 10);
  // The grace may be 0, which turns the waiting off, and spans may have fractions.
  const AlarmSettings set = parse({"up", "--run-dir", "/r", "--alarm-grace", "0", "--alarm-no-fix", "2.5",
                                   "--alarm-hdop", "2", "--alarm-satellites", "6", "--alarm-log", "60"})
                                .alarms;
  EXPECT_EQ(set.grace, 0);
  EXPECT_EQ(set.no_fix, 2.5);
  EXPECT_EQ(set.max_hdop, 2);
  EXPECT_EQ(set.min_satellites, 6);
  EXPECT_EQ(set.log_stall, 60);
  // The cases cover a value out of range, one that is no number, a fraction where a whole number
  // is due, and an option given to the wrong command, which is refused although its value is good.
  const struct {
    std::vector<std::string> words;
    const char* says;
  } refused[] = {
      {{"up", "--alarm-grace", "-1"}, "--alarm-grace -1 is out of range: from 0 to 3600 seconds"},
      {{"up", "--alarm-no-fix", "0"}, "--alarm-no-fix 0 is out of range: from 1 to 86400 seconds"},
      {{"up", "--alarm-hdop", "x"}, "--alarm-hdop wants a number, not \"x\""},
      {{"up", "--alarm-satellites", "4.5"}, "--alarm-satellites wants a whole number, not \"4.5\""},
      {{"up", "--alarm-satellites", "13"}, "--alarm-satellites 13 is out of range: from 0 to 12 satellites"},
      {{"status", "--alarm-log", "5"}, "--alarm-log belongs to navsys up"},
  };
  for (const auto& r : refused) {
    try {
      parse(r.words);
      // Reached only when parse accepted the words. The option and its value are named, as the
      // loop sets no trace.
      ADD_FAILURE() << r.words[1] << " " << r.words.back() << " was taken";
    } catch (const UsageError& error) {
      EXPECT_EQ(std::string(error.what()), r.says);
    }
  }
  // Each option must also be found in the help text.
  for (const char* option : {"--alarm-grace", "--alarm-no-fix", "--alarm-hdop", "--alarm-satellites", "--alarm-log"})
    EXPECT_NE(std::string(usage_text).find(option), std::string::npos) << option;
}

}  // namespace
