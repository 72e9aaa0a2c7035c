// What stands at a path, in the words every program's messages use.
#ifndef GUIDANCE_FILE_KIND_H
#define GUIDANCE_FILE_KIND_H

#include <sys/types.h>

// "a regular file", "a symbolic link", "a FIFO", "a directory", "a socket",
// "a device" or "a special file", for an lstat mode.
const char* fileKind(mode_t mode);

#endif
