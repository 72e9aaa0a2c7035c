/*
 * Turns each look at the running system into alarm changes, a state file and text for the
 * operator. A look gathers the source's and the components' properties into an AlarmLook, passes
 * it through conditions and stepAlarms, and queues what changed. The queue waits until tell prints
 * it, so looking and printing can happen at different moments. Quality, movement and log progress
 * are kept between looks, because a single look cannot show how long something has lasted.
 */
#include "alarm_watch.h"

#include "alerts_state.h"
#include "run_files.h"

#include <cstdio>
#include <cstdlib>

namespace navsys {

namespace {

using Properties = std::vector<std::pair<std::string, std::string>>;

const Properties* propertiesOf(const Run& run, const Answers& answers, const std::string& type) {
  const auto found = answers.properties.find(run.instanceOf(type));
  return found == answers.properties.end() ? nullptr : &found->second;
}

std::optional<double> numberOf(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // The whole text must be a number: strtod stops at the x of "9x", so that gives nothing, while
  // "0.9" gives 0.9.
  if (*end != '\0') return std::nullopt;
  return value;
}

std::optional<int> wholeOf(const std::string& text) {
  const std::optional<double> value = numberOf(text);
  if (!value) return std::nullopt;
  return static_cast<int>(*value);
}

}  // namespace

// Only a reference is kept, so the run must outlive this object; the destructor still reads its
// directory.
AlarmWatch::AlarmWatch(Run& run) : run_(run) {}

AlarmWatch::~AlarmWatch() { std::remove(alertsPath(run_.dir).c_str()); }

void AlarmWatch::look(const Answers& answers, const BlockView& view, const Watch& seen, double now, bool device_gone) {
  AlarmLook look;
  look.now = now;
  look.first_fix = seen.firstFix().has_value();
  look.running = view.on == 1;
  look.fix_age = seen.fixAge(now);
  look.device_gone = device_gone;
  if (view.state != 0 && (!position_ || position_->first != view.north || position_->second != view.east)) {
    // The first position is only a starting point. Seen at 5 s it leaves moved_at_ empty; a
    // different one at 8 s sets it to 8.
    if (position_) moved_at_ = now;
    position_ = std::make_pair(view.north, view.east);
  }
  look.moved_at = moved_at_;
  // The source's status; while it does not answer, the quality it told last.
  const std::string source = run_.system.components.empty() ? std::string() : run_.system.components.front().type;
  if (const Properties* status = propertiesOf(run_, answers, source)) {
    quality_ = {};  // a restarted source knows nothing yet
    for (const auto& [name, value] : *status) {
      if (name == "fix.satellites") quality_.satellites = wholeOf(value);
      if (name == "fix.hdop") quality_.hdop = numberOf(value);
      if (name == "fix.quality") quality_.quality = wholeOf(value);
      if (name == "fix.status") look.status = value.empty() ? '\0' : value[0];
      if (name == "receiver.state") look.receiver_state = value;
    }
  }
  look.quality = quality_;
  for (const Component& c : run_.system.components)
    if (const Properties* status = propertiesOf(run_, answers, c.type))
      for (const auto& [name, value] : *status) {
        if (name == "track_log.logged") look.logged = std::strtol(value.c_str(), nullptr, 10);
        if (name == "track_log.error") look.log_error = value;
      }

  const std::vector<Condition> holding = conditions(look, run_.options.alarms, progress_);
  const AlarmChanges changes = stepAlarms(alarms_, holding, now, look.first_fix, utcNow(), run_.options.alarms);
  for (const Alarm& a : changes.raised) untold_.push_back({true, a.text});
  for (const Alarm& a : changes.cleared) untold_.push_back({false, a.text});

  // For the map and navsys status; a failed write is tried again next second.
  const std::string text = alertsText(quality_, raisedAlarms(alarms_));
  // saved_ starts empty and the text has at least its quality line, so the first look writes the
  // file.
  if (text == saved_) return;
  try {
    writeRunFile(alertsPath(run_.dir), text);
    saved_ = text;
    told_unsaved_ = false;
  } catch (const std::exception& error) {
    // One warning per stretch of failures; a write that succeeds arms it again.
    if (!told_unsaved_) warn(std::string(error.what()) + "; the alarms are shown here alone meanwhile");
    told_unsaved_ = true;
  }
}

void AlarmWatch::tell() {
  for (const auto& [raised, text] : untold_) {
    if (raised)
      warn("alarm: " + text);
    else
      say("cleared: " + text);
  }
  untold_.clear();
}

std::string AlarmWatch::onLine(const std::string& line) const {
  std::string shown = line;
  if (const std::string quality = qualityText(quality_); !quality.empty()) {
    // The quality goes before the first separator: "A | B" with "9 sats" becomes "A | 9 sats | B".
    // Without a separator it goes at the end.
    const std::size_t end = shown.find(" | ");
    shown.insert(end == std::string::npos ? shown.size() : end, " | " + quality);
  }
  return shown + alarmNote(raisedAlarms(alarms_));
}

}  // namespace navsys
