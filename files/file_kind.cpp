/*
 * Picks message words from a mode's file type bits; permission bits play no part.
 */
#include "file_kind.h"

#include <sys/stat.h>

const char* fileKind(mode_t mode) {
  if (S_ISREG(mode)) return "a regular file";
  // stat follows links, so a mode from it never matches here.
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "a special file";
}
