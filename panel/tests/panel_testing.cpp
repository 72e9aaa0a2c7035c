/*
 * Diverts a console stream into a temporary file at descriptor level, and changes the working
 * directory for a scope. Each class saves the former state in its constructor and puts it back in
 * its destructor. KeeperHere ties the directory change to a running keeper.
 */
#include "panel_testing.h"

#include <QDir>

#include <stdexcept>
#include <unistd.h>

namespace panel_testing {

Capture::Capture(FILE* stream) : stream_(stream), file_(std::tmpfile()) {
  if (file_ == nullptr) {
    throw std::runtime_error("Capture: no temporary file");
  }
  // Text buffered earlier must reach the old target first, or it would turn up in the capture.
  std::fflush(stream_);
  saved_ = dup(fileno(stream_));
  if (saved_ < 0 || dup2(fileno(file_), fileno(stream_)) < 0) {
    throw std::runtime_error("Capture: cannot redirect the stream");
  }
}

Capture::~Capture() {
  restore();
  std::fclose(file_);
}

void Capture::restore() {
  if (saved_ < 0) {
    return;
  }
  // Flushed while the descriptor still leads to the file; after dup2 the captured text would go to
  // the console.
  std::fflush(stream_);
  dup2(saved_, fileno(stream_));
  close(saved_);
  saved_ = -1;
}

QByteArray Capture::take() {
  restore();
  QByteArray text;
  std::rewind(file_);
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file_)) > 0) {
    text.append(chunk, static_cast<qsizetype>(n));
  }
  return text;
}

WorkingDirectory::WorkingDirectory(const QString& dir) : former_(QDir::currentPath()) {
  if (!QDir::setCurrent(dir)) {
    throw std::runtime_error("cannot change into " + dir.toStdString());
  }
}

WorkingDirectory::~WorkingDirectory() { QDir::setCurrent(former_); }

// The keeper is declared first, so its directory exists before `here` enters it, and is left again
// before the keeper is destroyed.
KeeperHere::KeeperHere() : here(QString::fromStdString(keeper.dir().path())) {}

}  // namespace panel_testing
