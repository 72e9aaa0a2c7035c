// What the readers of the run directory's state files share: lines split
// into words, numbers read whole.
#ifndef NAVMAP_STATE_LINES_H
#define NAVMAP_STATE_LINES_H

#include <optional>
#include <string>
#include <vector>

namespace navmap {

// The first `words` blank-separated words of `line` and the rest of it
// (after one blank) as the last element; fewer elements when the line is
// shorter.
std::vector<std::string> splitLine(const std::string& line, int words);
// A finite number that is the whole of `text`.
std::optional<double> wholeNumber(const std::string& text);
// A whole integer.
std::optional<int> wholeInteger(const std::string& text);
// "line N: WHAT", for a reader's `why`.
bool refuse(std::string* why, int line, const std::string& what);

// The whole file at `path`; nothing when there is none. Throws
// std::runtime_error naming the file when it is there and cannot be read.
std::optional<std::string> readIfThere(const std::string& path);

}  // namespace navmap

#endif
