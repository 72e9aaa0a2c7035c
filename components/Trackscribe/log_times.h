// The times of the track log (track_times.h), written beside it by
// Trackscribe with the care the log gets: whole lines, 0600, no link or
// FIFO followed.
#ifndef TRACKSCRIBE_LOG_TIMES_H
#define TRACKSCRIBE_LOG_TIMES_H

#include <sys/types.h>

#include <chrono>
#include <string>

// The line number of a record just appended to the log. Counts the log's
// newlines once and then only what was added since, as long as the log is
// the same file and has not been cut.
class LineCounter {
 public:
  // Lines of the log open on `fd` up to byte `end`, the end of the record.
  long linesTo(int fd, off_t end);

 private:
  dev_t device_ = 0;
  ino_t inode_ = 0;
  off_t counted_ = 0;  // bytes looked at, ending with a newline
  long lines_ = 0;     // newlines in them
};

// What became of one time.
struct TimeWritten {
  std::string error;  // empty when written, else why not ("cannot write NAME: disk full", "NAME is a FIFO, not a file")
  long stale = 0;     // the line the times file ran to when it was of an older log and started over
};

// Appends the time of log line `line` to the times file `name`. A times
// file that already runs to `line` or past it belongs to a log that was
// cut or replaced since: it is emptied first and starts over.
TimeWritten appendTime(const char* name, long line, std::chrono::system_clock::time_point time);

#endif
