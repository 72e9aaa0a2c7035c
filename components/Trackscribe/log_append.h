// One record of the track log, added as a whole line or not at all.
#ifndef TRACKSCRIBE_LOG_APPEND_H
#define TRACKSCRIBE_LOG_APPEND_H

#include <string>

// The log opened for one record, or why it was not.
struct LogFile {
  int fd = -1;
  int err = 0;                 // the errno of a failed open
  const char* kind = nullptr;  // what stands there instead of a file ("a FIFO")
};

// Opens the file `name` for reading and appending, made 0600 when absent.
// A symlink is not followed and a FIFO not waited on: only a regular file
// is taken, anything else is refused with what it is.
LogFile openLog(const char* name);

// The line of one fix: north "%lf", a tab, east "%lf", a newline.
std::string logLine(double north, double east);

// Appends `line` to the file open for reading and appending on `fd` in one write. A
// file that ends inside a line (torn by a crash or an older writer) gets a
// newline first, so the record starts a line of its own. When the write
// fails or falls short, what it wrote is cut off again: the file ends with
// its last whole line. Returns 0, or the errno of the failure.
int appendLine(int fd, const std::string& line);

// Why `log`, opened as `name`, could not be: "NAME is a FIFO, not a
// file", or failureText of its errno.
std::string refusalText(const std::string& name, const LogFile& log);

// "disk full" for a full disk or quota, else the system's text for `err`.
std::string failureText(int err);

#endif
