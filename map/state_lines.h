// What the map's readers of the run directory's state files share.
#ifndef NAVMAP_STATE_LINES_H
#define NAVMAP_STATE_LINES_H

#include "state_words.h"

#include <optional>
#include <string>
#include <vector>

namespace navmap {

using state_words::splitLine;
using state_words::wholeInteger;
using state_words::wholeNumber;

// "line N: WHAT", for a reader's `why`.
bool refuse(std::string* why, int line, const std::string& what);

// The whole file at `path`; nothing when there is none. Throws
// std::runtime_error naming the file when it is there and cannot be read.
std::optional<std::string> readIfThere(const std::string& path);

}  // namespace navmap

#endif
