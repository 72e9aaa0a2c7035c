// One record of the track log, added as a whole line or not at all.
#ifndef TRACKSCRIBE_LOG_APPEND_H
#define TRACKSCRIBE_LOG_APPEND_H

#include <string>

// The line of one fix: north "%lf", a tab, east "%lf", a newline.
std::string logLine(double north, double east);

// Appends `line` to the file open for reading and appending on `fd` in one write. A
// file that ends inside a line (torn by a crash or an older writer) gets a
// newline first, so the record starts a line of its own. When the write
// fails or falls short, what it wrote is cut off again: the file ends with
// its last whole line. Returns 0, or the errno of the failure.
int appendLine(int fd, const std::string& line);

// "disk full" for a full disk or quota, else the system's text for `err`.
std::string failureText(int err);

#endif
