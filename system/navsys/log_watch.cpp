#include "log_watch.h"

#include "run_files.h"

#include <utility>

namespace navsys {

LogWatch::LogWatch(std::string path, std::string words) : path_(std::move(path)), words_(std::move(words)) {}

bool LogWatch::look() {
  std::optional<FileText> file;
  try {
    file = readRunFile(path_, static_cast<std::uintmax_t>(offset_));
  } catch (const std::exception&) {
    return seen_;  // not a log; nothing in it to see
  }
  if (!file) return seen_;
  const auto size = static_cast<long long>(file->size);
  // A log made anew is read from its start.
  if (size < offset_) {
    offset_ = 0;
    carry_.clear();
    file = readRunFile(path_);
    if (!file) return seen_;
  }
  std::string text = std::move(file->text);
  offset_ += static_cast<long long>(text.size());
  text.insert(0, carry_);
  if (text.find(words_) != std::string::npos) seen_ = true;
  const std::size_t keep = words_.size() > 1 ? words_.size() - 1 : 0;
  carry_ = text.size() > keep ? text.substr(text.size() - keep) : text;
  return seen_;
}

}  // namespace navsys
