/*
 * Gathers a run directory's track log, times file and route into one GPX document and writes it
 * out. The reading step collects everything into an Export, along with notes on what it had to
 * leave out, and throws when it cannot go on. The command then checks the target, writes it, and
 * prints the notes and a summary. The files may still be growing while they are read, so the order
 * of the reads matters.
 */
#include "gpx_export.h"

#include "route_state.h"
#include "run.h"
#include "run_files.h"
#include "track_line.h"
#include "track_times.h"

#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>

namespace navsys {

namespace {

// The whole lines of `text`; a last one without its newline is still being
// written and is left out (`*torn` says so).
std::vector<std::string> wholeLines(const std::string& text, bool* torn) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Each pass takes the text up to the next newline. "a\nb" gives the line "a" and leaves start at
  // 2 of 3, so it is torn; "a\n" leaves start at the end, so it is not.
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  *torn = start < text.size();
  return lines;
}

// "line 7 is", "lines 7, 9-12 are".
std::string linesText(const std::vector<long>& lines) {
  return (lines.size() == 1 ? "line " : "lines ") + lineRanges(lines) + (lines.size() == 1 ? " is" : " are");
}

}  // namespace

Export exportOf(const std::string& dir, long from_line) {
  std::error_code error;
  if (!std::filesystem::is_directory(dir, error))
    throw std::runtime_error("no run directory " + dir + ": has the system run there?");
  Export out;
  out.from_line = from_line;
  const std::string log = trackLogOf(dir);
  out.gpx.track_name = log;

  // The times first: on a running system the log read after them has all
  // their lines, and a times file past its end is one of a log cut since.
  const std::string times_path = timesPathOf(log);
  auto times_file = readRunFile(times_path);
  TrackTimes times;
  if (times_file) times = readTimes(times_file->text);

  const auto log_file = readRunFile(log);
  bool torn = false;
  const std::vector<std::string> lines = log_file ? wholeLines(log_file->text, &torn) : std::vector<std::string>();
  out.log_lines = static_cast<long>(lines.size());
  if (!log_file) out.notes.push_back("no track log " + log + " yet: the track is empty");
  if (torn) out.notes.push_back(log + " ends inside a line, still being written: left out");
  if (from_line > out.log_lines + 1)
    throw std::runtime_error("--from-line " + std::to_string(from_line) + ": " + log + " has " +
                             std::to_string(out.log_lines) + " lines");

  if (times.last > out.log_lines) {
    out.notes.push_back(times_path + " runs to line " + std::to_string(times.last) + ", past the " +
                        std::to_string(out.log_lines) + " lines of " + log +
                        ": it is of a log since cut or replaced, and its times are not used");
    // Only the parsed times are dropped. times_file stays set, so the note on untimed points
    // further down does not claim that the file is missing.
    times = TrackTimes();
  } else if (times_file && times.last < out.log_lines) {
    // Lines logged between the two reads have their times by now.
    times_file = readRunFile(times_path);
    // The second read may also bring times for lines newer than the log text held here. They do no
    // harm, as times are looked up only for line numbers up to log_lines.
    if (times_file) times = readTimes(times_file->text);
  }
  if (!times.unreadable.empty())
    out.notes.push_back(times_path + ": " + linesText(times.unreadable) + " not \"LINE TIME\": left out");

  std::vector<long> skipped, untimed;
  // Line numbers count from 1 while the vector counts from 0, so from_line must be at least 1.
  for (long number = from_line; number <= out.log_lines; ++number) {
    TrackPosition p;
    // readTrackLine returns a non-empty text for a line it cannot use. Such a line gives no point
    // but keeps its number, so the times of later lines still match.
    if (!readTrackLine(lines[static_cast<std::size_t>(number - 1)], &p).empty()) {
      skipped.push_back(number);
      continue;
    }
    const auto time = times.at.find(number);
    // A point without a time is exported all the same, with an empty time that pointLine turns
    // into an element without a child.
    out.gpx.track.push_back({p.north, p.east, time == times.at.end() ? std::string() : time->second});
    if (time == times.at.end()) untimed.push_back(number);
  }
  if (!skipped.empty()) out.notes.push_back(log + ": " + linesText(skipped) + " not a position on earth: left out");
  out.untimed = static_cast<long>(untimed.size());
  if (out.untimed > 0) {
    if (!times_file)
      out.notes.push_back("no " + times_path + ": the track has no times (logged by a Trackscribe that kept none)");
    else
      out.notes.push_back((out.untimed == 1 ? "line " : "lines ") + lineRanges(untimed) + " of " + log +
                          (out.untimed == 1 ? " has" : " have") + " no time in " + times_path +
                          ": exported without one");
  }

  const std::string route_path = dir + "/route.state";
  // A missing route file only means a GPX without a route, but one that does not parse ends the
  // whole export.
  if (const auto route_file = readRunFile(route_path)) {
    std::string why;
    const auto route = route::parseRouteState(route_file->text, route_path, &why);
    if (!route) throw std::runtime_error(why);
    for (const route::StateWaypoint& w : route->waypoints) out.gpx.route.push_back({w.at.north, w.at.east, w.at.name});
  }
  return out;
}

namespace {

// Refuses a FILE that is one of the run's own files: the export would
// replace the track log or what it is made from.
void checkNotARunFile(const std::string& file, const std::string& dir) {
  struct stat target;
  // A target that cannot be looked up, as when it does not exist yet, has nothing to compare.
  if (stat(file.c_str(), &target) != 0) return;
  const std::string log = trackLogOf(dir);
  for (const std::string& own : {log, timesPathOf(log), dir + "/route.state"}) {
    struct stat st;
    // Device and inode are compared, not paths, so another spelling, a symbolic link or a hard
    // link to a run file is recognised too.
    if (stat(own.c_str(), &st) == 0 && st.st_dev == target.st_dev && st.st_ino == target.st_ino)
      throw std::runtime_error(file + " is " + own + ", which the export reads: write the GPX elsewhere");
  }
}

}  // namespace

int exportGpx(const Options& options) {
  try {
    const std::string dir = takeRunDir(options.run_dir, false);
    const Export out = exportOf(dir, options.from_line);
    // Has to come before the write, which would already have replaced the file.
    checkNotARunFile(options.gpx, dir);
    writeRunFile(options.gpx, gpxText(out.gpx));
    // Notes are told only after the write has succeeded; a failed export prints just its error.
    for (const std::string& note : out.notes) warn("warning: " + note);
    std::string text = "wrote " + options.gpx + ": " + std::to_string(out.gpx.track.size()) +
                       " track points from line " + std::to_string(out.from_line) + " of " + trackLogOf(dir);
    if (out.untimed > 0) text += ", " + std::to_string(out.untimed) + " without a time";
    if (!out.gpx.route.empty()) text += "; the route of " + std::to_string(out.gpx.route.size()) + " waypoints";
    say(text);
    return 0;
  } catch (const std::exception& error) {
    warn("error: " + std::string(error.what()));
    return 1;
  }
}

}  // namespace navsys
