// Files in the run directory: opened through the descriptor of the
// directory they are in, never through a link, and only when they are
// regular files, so nothing put in their place (a link to someone's file,
// a FIFO that would hang a read, a directory) is followed or waited on.
// Each throws std::runtime_error naming the file and what is there.
#ifndef NAVSYS_RUN_FILES_H
#define NAVSYS_RUN_FILES_H

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace navsys {

// Opens `path` with `flags` (and `mode` when it makes it); -1 with errno
// ENOENT when it is not there and `flags` does not make it. Throws for a
// link, FIFO, directory or anything else not a regular file.
int openRunFile(const std::string& path, int flags, mode_t mode = 0600);

// "" when `path` is a regular file or not there, else what is there: "a
// symbolic link", "a FIFO", "a directory", ...
std::string notAFile(const std::string& path);

// Throws when something not a directory (a link to one too) is at `path`;
// nothing there is fine.
void checkSubdirectory(const std::string& path);

// What a file holds from byte `from` on (nothing when it is shorter), with
// its size and inode; nothing when the file is not there.
struct FileText {
  std::string text;
  std::uintmax_t size = 0;
  ino_t inode = 0;
};
std::optional<FileText> readRunFile(const std::string& path, std::uintmax_t from = 0);

// Puts `text` in place as `path`, in one rename: it is written first to a
// new file PATH.new made with O_EXCL (one left there, or a link, is removed,
// never followed), so a reader sees the old file or the new one whole.
void writeRunFile(const std::string& path, const std::string& text, mode_t mode = 0600);

// A copy of `source` put in place as `target` the same way, with `mode`; a
// program still running from the old file keeps it, and the new file is a
// new inode.
void installRunFile(const std::string& source, const std::string& target, mode_t mode);

}  // namespace navsys

#endif
