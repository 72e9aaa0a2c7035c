// The replay file read into a table of lines, as the replay needs it.
#ifndef FIXREPLAY_LINE_TABLE_H
#define FIXREPLAY_LINE_TABLE_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// At most this many entries are read; the rest of the file is left unread.
constexpr std::size_t line_table_entries = 1000;
// Characters an entry holds, its line end included when it fits. A longer
// line goes on in the next entry, and that counts as a line of its own.
constexpr std::size_t line_table_width = 127;

// Reads entries from the current position of `file` until its end, a read
// error (see ferror) or line_table_entries entries. An entry ends after a
// newline, after line_table_width characters or at the end of the file.
std::vector<std::string> readLineTable(std::FILE* file);

#endif
