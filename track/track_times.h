// The times of the track log: TRACK_LOG.times beside the log holds a line
// "LINE TIME" for each line appended to the log, LINE the log's line
// number from 1 and TIME the UTC time at which that fix was logged, to the
// millisecond ("2026-12-21T15:43:57.123Z"). The log itself stays as it is.
#ifndef TRACK_TRACK_TIMES_H
#define TRACK_TRACK_TIMES_H

#include <chrono>
#include <map>
#include <string>
#include <vector>

// "DIR/datalog.txt.times" for "DIR/datalog.txt".
std::string timesPathOf(const std::string& log);

// ISO 8601 in UTC with milliseconds: "2026-12-21T15:43:57.123Z".
std::string utcText(std::chrono::system_clock::time_point time);

// The times file's line of log line `line`, with its newline.
std::string timesLine(long line, std::chrono::system_clock::time_point time);

// One line of the times file without its newline: true and its parts when
// it is "LINE TIME" as timesLine writes it.
bool readTimesLine(const std::string& text, long* line, std::string* time);

struct TrackTimes {
  std::map<long, std::string> at;  // the time of each log line that has one
  std::vector<long> unreadable;    // lines of the times file that are not "LINE TIME"
  long last = 0;                   // the highest log line with a time
};

// The whole times file's text; a log line named twice takes the later
// time (a log cut and written again). A last line without its newline is
// still being written and left out.
TrackTimes readTimes(const std::string& text);

// Line numbers in ascending order as ranges: "7", "9-12, 15".
std::string lineRanges(const std::vector<long>& lines);

#endif
