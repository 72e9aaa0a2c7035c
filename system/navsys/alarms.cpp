/*
 * Decides which conditions hold at one look and which alarms that raises or clears. The conditions
 * function judges a look against the limits, and stepAlarms carries its result through time: an
 * entry is pending, then raised, then erased. Both work on state the caller keeps between looks,
 * LogProgress and the alarm list, so they need the same objects each time and a clock that does
 * not go back. The remaining functions turn kinds, quality and raised alarms into text.
 */
#include "alarms.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace navsys {

namespace {

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::optional<Condition> fixLost(const AlarmLook& look, const AlarmSettings& s) {
  if (!look.running) return std::nullopt;
  if (look.status == 'V') return Condition{AlarmKind::FixLost, "fix lost (status V)"};
  // An unknown quality is an empty optional, which does not equal 0, so it does not count as a
  // lost fix.
  if (look.quality.quality == 0) return Condition{AlarmKind::FixLost, "fix lost (GGA quality 0)"};
  if (look.fix_age && *look.fix_age > s.no_fix)
    return Condition{AlarmKind::FixLost, "fix lost (no fix for " + number(s.no_fix) + " s)"};
  return std::nullopt;
}

std::optional<Condition> lowQuality(const AlarmLook& look, const AlarmSettings& s) {
  const FixQuality& q = look.quality;
  // HDOP is tested first and one condition is returned, so with both limits broken the text names
  // HDOP alone.
  if (q.hdop && *q.hdop > s.max_hdop)
    return Condition{AlarmKind::LowQuality,
                     "low quality (HDOP " + number(*q.hdop) + " above " + number(s.max_hdop) + ")"};
  if (q.satellites && *q.satellites < s.min_satellites)
    return Condition{AlarmKind::LowQuality, "low quality (" + std::to_string(*q.satellites) +
                                                " satellites, fewer than " + std::to_string(s.min_satellites) + ")"};
  return std::nullopt;
}

std::optional<Condition> trackLog(const AlarmLook& look, const AlarmSettings& s, LogProgress& p) {
  // Any change counts as progress, also a lower count from a log that started again.
  if (look.logged && look.logged != p.logged) {
    p.logged = look.logged;
    p.logged_at = look.now;
    p.unlogged_since.reset();
  }
  if (!look.log_error.empty()) return Condition{AlarmKind::TrackLog, "track log not written (" + look.log_error + ")"};
  // Only the first move after the last logged line is kept; later moves must not push the start
  // forward. With log_stall 30, a line logged at 100 and a move at 101, the condition holds once
  // now is past 131, however often the position changes meanwhile.
  if (p.logged_at && look.moved_at && *look.moved_at > *p.logged_at && !p.unlogged_since)
    p.unlogged_since = look.moved_at;
  if (p.unlogged_since && look.now - *p.unlogged_since > s.log_stall)
    return Condition{AlarmKind::TrackLog, "track log not written for " + number(s.log_stall) + " s while fixes come"};
  return std::nullopt;
}

}  // namespace

const char* alarmWord(AlarmKind kind) {
  // In the order of AlarmKind.
  static const char* const words[] = {"fix-lost", "low-quality", "receiver-silent", "receiver-gone", "track-log"};
  // The kind is the index, so a new AlarmKind needs its word at the same place.
  return words[static_cast<int>(kind)];
}

std::vector<Condition> conditions(const AlarmLook& look, const AlarmSettings& s, LogProgress& progress) {
  std::vector<Condition> holding;
  const std::optional<Condition> lost = fixLost(look, s);
  if (lost) holding.push_back(*lost);
  // A fix that is lost has no quality worth telling.
  if (!lost && look.running)
    if (auto low = lowQuality(look, s)) holding.push_back(*low);
  if (look.receiver_state == "silent") holding.push_back({AlarmKind::ReceiverSilent, "receiver silent"});
  if (look.device_gone || look.receiver_state.rfind("gone", 0) == 0)
    holding.push_back({AlarmKind::ReceiverGone, "receiver gone"});
  if (auto log = trackLog(look, s, progress)) holding.push_back(*log);
  return holding;
}

// With a grace of 3, a condition first seen at 10 is raised at 13 if no look in between misses it.
// First missed at 20, it is cleared at 23; seen again at 22, the alarm stays raised and the count
// of missed time starts afresh.
AlarmChanges stepAlarms(std::vector<Alarm>& alarms, const std::vector<Condition>& holding, double now, bool first_fix,
                        const std::string& utc, const AlarmSettings& s) {
  AlarmChanges changes;
  for (const Condition& c : holding) {
    auto it = std::find_if(alarms.begin(), alarms.end(), [&](const Alarm& a) { return a.kind == c.kind; });
    if (it == alarms.end()) it = alarms.insert(alarms.end(), Alarm{c.kind, c.text, "", now, std::nullopt, false});
    it->missed_since.reset();
    if (!it->held_since) it->held_since = now;
    // Time held before the first fix counts too: a condition held since 10 is raised at once when
    // the first fix shows at 50.
    if (!it->raised && first_fix && now - *it->held_since >= s.grace) {
      it->raised = true;
      // The text is taken at raising and then stays, so a changing HDOP does not alter an alarm
      // already raised.
      it->text = c.text;
      it->since = utc;
      changes.raised.push_back(*it);
    }
  }
  for (auto it = alarms.begin(); it != alarms.end();) {
    const bool holds =
        std::any_of(holding.begin(), holding.end(), [&](const Condition& c) { return c.kind == it->kind; });
    if (holds) {
      ++it;
      continue;
    }
    it->held_since.reset();
    if (!it->missed_since) it->missed_since = now;
    // A pending alarm goes at its first miss, without being reported as cleared; only a raised one
    // waits out the grace time.
    if (!it->raised || now - *it->missed_since >= s.grace) {
      if (it->raised) changes.cleared.push_back(*it);
      it = alarms.erase(it);
    } else {
      ++it;
    }
  }
  return changes;
}

std::vector<Alarm> raisedAlarms(const std::vector<Alarm>& alarms) {
  std::vector<Alarm> raised;
  for (const Alarm& a : alarms)
    if (a.raised) raised.push_back(a);
  return raised;
}

std::string qualityText(const FixQuality& q) {
  std::string text = q.satellites ? std::to_string(*q.satellites) + " sats" : std::string();
  if (q.hdop) text += (text.empty() ? "HDOP " : ", HDOP ") + number(*q.hdop);
  return text;
}

bool isQualityText(const std::string& part) {
  if (part.rfind("HDOP ", 0) == 0) return true;
  std::size_t digits = 0;
  while (digits < part.size() && std::isdigit(static_cast<unsigned char>(part[digits]))) ++digits;
  // For "9 sats, HDOP 0.9" one digit is skipped and the five characters after it must be " sats";
  // what follows does not matter.
  return digits > 0 && part.compare(digits, 5, " sats") == 0;
}

std::string alarmNote(const std::vector<Alarm>& raised) {
  std::string note;
  for (const Alarm& a : raised) note += " | alarm: " + a.text;
  return note;
}

}  // namespace navsys
