/*
 * Gathers a Scene from a shared memory block, a track log and two state files. look() takes each
 * source on its own, so an absent one leaves its part empty, and a file that fails to read is
 * listed in problems while the rest still loads. The attached block, the last fix and the time it
 * changed carry over between calls, and the age of the fix is worked out from them.
 */
#include "scene.h"

#include "state_lines.h"
#include "track.h"

#include <QDateTime>

#include <sys/ipc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <exception>

namespace navmap {

namespace {

// Mode and target are left out, so a new target does not make an old fix look fresh.
bool sameFix(const SHM_VIEW& a, const SHM_VIEW& b) {
  return a.state == b.state && a.north == b.north && a.east == b.east && a.angle == b.angle;
}

// A state file's parse; its problem as the parse tells it.
template <typename T, typename Parse>
std::optional<T> readState(const std::string& dir, const char* name, Parse parse, std::vector<std::string>& problems) {
  try {
    const std::optional<std::string> text = readIfThere(dir + "/" + name);
    // A missing file is normal and adds no problem; one that does not parse does.
    if (!text) return std::nullopt;
    std::string why;
    std::optional<T> value = parse(*text, dir + "/" + name, &why);
    if (!value) problems.push_back(why);
    return value;
  } catch (const std::exception& error) {
    problems.push_back(error.what());
    return std::nullopt;
  }
}

}  // namespace

// A time ahead of this clock gives negative seconds, which look() raises to 0.
std::optional<double> secondsSince(const std::string& iso_utc) {
  QDateTime at = QDateTime::fromString(QString::fromStdString(iso_utc), Qt::ISODateWithMs);
  if (!at.isValid()) return std::nullopt;
  // A time without a zone parses as local; 12:00 is relabelled 12:00 UTC, not shifted.
  if (at.timeSpec() == Qt::LocalTime) at.setTimeSpec(Qt::UTC);
  return at.msecsTo(QDateTime::currentDateTimeUtc()) / 1000.0;
}

RunWatch::RunWatch(const std::string& run_dir, long from_line, const std::string& keeper)
    : dir_(run_dir), keeper_(keeper), from_line_(from_line) {}

Scene RunWatch::look() {
  Scene scene;
  // Tried again on each call until the block is attached; ftok() fails while the keeper's file
  // does not exist.
  if (block_ == nullptr) {
    const key_t key = ftok((dir_ + "/" + keeper_).c_str(), SHM_KEY_ID);
    int id = -1;
    if (key != -1) shmWatch(key, SHM_PARAM_SIZE, &id, &block_);
  }
  const auto now = std::chrono::steady_clock::now();
  if (block_ != nullptr) {
    scene.block = true;
    const SHM_VIEW b = shmRead(block_);
    // A position of exactly 0, 0 counts as no fix.
    if (b.state != 0 && (b.north != 0 || b.east != 0)) {
      scene.vehicle = LatLon{b.north, b.east};
      scene.course = b.angle;
      // The clock restarts only when the fix differs, so 7 seconds of equal reads give stale_for
      // 7, while 4 leave it empty.
      if (!last_fix_ || !sameFix(*last_fix_, b)) changed_ = now;
      last_fix_ = b;
      const double age = std::chrono::duration<double>(now - changed_).count();
      if (age >= stale_after) scene.stale_for = age;
    }
    if (b.mode == 1 && (b.aim_north != 0 || b.aim_east != 0)) scene.target = LatLon{b.aim_north, b.aim_east};
  }
  try {
    if (const std::string log = dir_ + "/datalog.txt"; access(log.c_str(), F_OK) == 0)
      for (const trackplot::Position& p : trackplot::readTrack(log, from_line_).positions)
        scene.track.push_back({p.north, p.east});
  } catch (const std::exception& error) {
    scene.problems.push_back(error.what());
  }
  scene.route = readState<route::RouteState>(dir_, "route.state", route::parseRouteState, scene.problems);
  // The lambda fits a parser without a path argument to readState() and puts the file's name
  // before its reason.
  scene.alerts = readState<AlertsState>(
      dir_, "alerts.state",
      [](const std::string& text, const std::string&, std::string* why) {
        auto alerts = parseAlertsState(text, why);
        if (!alerts) *why = "alerts.state " + *why;
        return alerts;
      },
      scene.problems);
  // The sources' own word on a lost fix goes before the map's guess.
  if (scene.alerts)
    for (const Alarm& alarm : scene.alerts->alarms)
      if (alarm.kind == "fix-lost")
        if (const auto since = secondsSince(alarm.since)) scene.stale_for = std::max(0.0, *since);
  return scene;
}

}  // namespace navmap
