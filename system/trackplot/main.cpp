// trackplot: draws the track log as a picture.
//
//   trackplot [--target NORTH,EAST] [--decision D,METRES,DEGREES[,AGE]]
//             [--title TEXT] [--size WxH] [--from-line N] [LOG [PICTURE]]
//
// LOG defaults to "datalog.txt", PICTURE to "track.png". Runs without a
// display.
#include "plot.h"

#include "guidance_version.h"

#include <QGuiApplication>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char usage[] =
    "usage: trackplot [--target NORTH,EAST] [--decision D,METRES,DEGREES[,AGE]]\n"
    "                 [--title TEXT] [--size WxH] [--from-line N] [LOG [PICTURE]]\n"
    "       trackplot --help | --version\n"
    "Draws the track log LOG (default datalog.txt) on a metric grid into the\n"
    "PNG file PICTURE (default track.png), with the target and the last course\n"
    "decision (D is L, R or S; AGE its seconds before the end of the run) when\n"
    "given. --from-line N draws the log from its line N on (one run of a log\n"
    "that grows across runs).\n";

[[noreturn]] void bad(const std::string& message) {
  std::fprintf(stderr, "trackplot: %s\n%s", message.c_str(), usage);
  std::exit(2);
}

// "a,b" or "a,b,c" of numbers; false when it is not.
bool numbers(const char* text, double* out, int n) {
  const char* s = text;
  for (int i = 0; i < n; ++i) {
    char* end = nullptr;
    out[i] = std::strtod(s, &end);
    if (end == s) return false;
    if (i < n - 1 && *end != ',') return false;
    s = end + (i < n - 1 ? 1 : 0);
    if (i == n - 1 && *end != '\0') return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  trackplot::Scene scene;
  QSize size(800, 800);
  std::string log = "datalog.txt", picture = "track.png";
  int positional = 0;
  long from_line = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) bad(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "-h" || arg == "--help") {
      std::fputs(usage, stdout);
      return 0;
    } else if (arg == "--version") {
      guidance_print_version("trackplot");
      return 0;
    } else if (arg == "--target") {
      const char* v = value();
      double t[2];
      if (!numbers(v, t, 2)) bad(std::string("--target wants NORTH,EAST in decimal degrees, not ") + v);
      scene.target = trackplot::Position{t[0], t[1]};
    } else if (arg == "--decision") {
      const char* v = value();
      double d[3];
      const bool aged = std::count(v, v + std::strlen(v), ',') == 3;
      if (std::strlen(v) < 3 || v[1] != ',' || !numbers(v + 2, d, aged ? 3 : 2) || (aged && d[2] < 0))
        bad(std::string("--decision wants D,METRES,DEGREES[,AGE] (D is L, R or S, AGE seconds), not ") + v);
      scene.decision = trackplot::Decision{v[0], d[0], d[1], std::nullopt};
      if (aged) scene.decision->age = d[2];
    } else if (arg == "--from-line") {
      const char* v = value();
      char* end = nullptr;
      errno = 0;
      from_line = std::strtol(v, &end, 10);
      if (end == v || *end != '\0' || errno != 0 || from_line < 1)
        bad(std::string("--from-line wants a line number from 1 on, not ") + v);
    } else if (arg == "--title") {
      scene.title = QString::fromLocal8Bit(value());
    } else if (arg == "--size") {
      const char* v = value();
      int w = 0, h = 0;
      char tail = 0;
      if (std::sscanf(v, "%dx%d%c", &w, &h, &tail) != 2 || w < 200 || h < 200 || w > 8000 || h > 8000)
        bad(std::string("--size wants WIDTHxHEIGHT, each from 200 to 8000, not ") + v);
      size = QSize(w, h);
    } else if (!arg.empty() && arg[0] == '-') {
      bad("unknown option " + arg);
    } else if (positional == 0) {
      log = arg;
      ++positional;
    } else if (positional == 1) {
      picture = arg;
      ++positional;
    } else {
      bad("one log and one picture at most, not also " + arg);
    }
  }

  // The options are read first, so that -h and a bad option say nothing of
  // Qt's. A picture needs no screen.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int qt_argc = 1;
  QGuiApplication app(qt_argc, argv);

  trackplot::Track track;
  try {
    track = trackplot::readTrack(log, from_line);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "trackplot: %s\n", error.what());
    return 1;
  }
  // A torn log may hold many: the first few in full, then the count.
  const std::size_t shown = std::min<std::size_t>(track.skipped.size(), 10);
  for (std::size_t i = 0; i < shown; ++i) std::fprintf(stderr, "trackplot: skipped %s\n", track.skipped[i].c_str());
  if (!track.skipped.empty())
    std::fprintf(stderr, "trackplot: skipped %zu of %d lines of %s: not two coordinates in range\n",
                 track.skipped.size(), track.lines, log.c_str());
  if (track.positions.empty()) {
    std::fprintf(stderr, "trackplot: no positions in %s from line %ld on, so no picture\n", log.c_str(), from_line);
    return 1;
  }
  scene.track = track.positions;
  if (scene.title.isEmpty()) scene.title = trackplot::titleFor(log);

  const QImage image = trackplot::render(scene, size);
  if (!image.save(QString::fromLocal8Bit(picture.c_str()), "PNG")) {
    std::fprintf(stderr, "trackplot: cannot write the picture %s\n", picture.c_str());
    return 1;
  }
  return 0;
}
