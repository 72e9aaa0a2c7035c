// The lines of the run directory's state files, read into words: shared
// by every reader of them so each reads a line the same way.
#ifndef GUIDANCE_STATE_WORDS_H
#define GUIDANCE_STATE_WORDS_H

#include <optional>
#include <string>
#include <vector>

namespace state_words {

// The first `words` blank-separated words of `line` and the rest of it
// (after one blank) as the last element; fewer elements when the line is
// shorter. Two blanks make an empty word, which no number reads.
std::vector<std::string> splitLine(const std::string& line, int words);
// A finite number that is the whole of `text`.
std::optional<double> wholeNumber(const std::string& text);
// A whole integer.
std::optional<int> wholeInteger(const std::string& text);

}  // namespace state_words

#endif
