// trackplot: draws the track log as a picture.
//
//   trackplot [--target NORTH,EAST] [--decision D,METRES,DEGREES[,AGE]]
//             [--title TEXT] [--size WxH] [--from-line N] [LOG [PICTURE]]
//
// LOG defaults to "datalog.txt", PICTURE to "track.png". Runs without a
// display.
#include "plot.h"

#include "cmdline.h"

#include <QGuiApplication>

#include <algorithm>
#include <cmath>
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

// "a,b" or "a,b,c" of numbers; false when it is not.
bool numbers(const char* text, double* out, int n) {
  // Each number but the last must be followed directly by a comma and the last by the end of the
  // text, so "35.6,139.7,1" fails for n = 2. strtod also accepts "nan" and "inf", so true does not
  // mean finite: the callers check that themselves.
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
  // Words seen so far that are not options: the first goes to log, the second to picture. The
  // handlers below hold these variables by reference and fill them in.
  int positional = 0;
  long from_line = 1;
  using cmdline::UsageError;
  using cmdline::Value;
  cmdline::Table table;
  table.options = {
      {{"-h", "--help"}, Value::none, nullptr, cmdline::Outcome::help},
      {{"--version"}, Value::none, nullptr, cmdline::Outcome::version},
      {{"--target"},
       Value::required,
       [&](const std::string&, const std::string& v) {
         double t[2];
         if (!numbers(v.c_str(), t, 2)) throw UsageError("--target wants NORTH,EAST in decimal degrees, not " + v);
         // Written as the negation of what is allowed, because every comparison with a NaN is
         // false: "nan,139" is refused here, while a test for values outside the range would let
         // it through.
         if (!(t[0] >= -90 && t[0] <= 90 && t[1] >= -180 && t[1] <= 180))
           throw UsageError("--target " + v + " is out of range: north from -90 to 90, east from -180 to 180");
         scene.target = trackplot::Position{t[0], t[1]};
       }},
      {{"--decision"},
       Value::required,
       [&](const std::string&, const std::string& v) {
         double d[3];
         // Counts the letter's comma too: "L,150.2,12.5,12" has three and so an age,
         // "L,150.2,12.5" has two. With any other count two numbers are expected, and numbers then
         // fails.
         const bool aged = std::count(v.begin(), v.end(), ',') == 3;
         // The order matters: the length is tested before v[1] is read, and numbers has filled d
         // before the checks that read it. d[2] is set only when there is an age, so it is read
         // only then.
         if (v.size() < 3 || v[1] != ',' || std::string("LRS").find(v[0]) == std::string::npos ||
             !numbers(v.c_str() + 2, d, aged ? 3 : 2) || !std::isfinite(d[0]) || !std::isfinite(d[1]) ||
             (aged && !(d[2] >= 0 && std::isfinite(d[2]))))
           throw UsageError("--decision wants D,METRES,DEGREES[,AGE] (D is L, R or S, AGE seconds), not " + v);
         scene.decision = trackplot::Decision{v[0], d[0], d[1], std::nullopt};
         if (aged) scene.decision->age = d[2];
       }},
      {{"--from-line"}, Value::required, cmdline::lineNumber(from_line)},
      {{"--title"},
       Value::required,
       [&](const std::string&, const std::string& v) { scene.title = QString::fromLocal8Bit(v.c_str()); }},
      {{"--size"},
       Value::required,
       [&](const std::string&, const std::string& v) {
         int w = 0, h = 0;
         char tail = 0;
         // The %c catches anything after the height: "800x600" converts two values, "800x600px"
         // three and is refused.
         if (std::sscanf(v.c_str(), "%dx%d%c", &w, &h, &tail) != 2 || w < 200 || h < 200 || w > 8000 || h > 8000)
           throw UsageError("--size wants WIDTHxHEIGHT, each from 200 to 8000, not " + v);
         size = QSize(w, h);
       }},
  };
  table.word = [&](const std::string& word) {
    if (positional == 2) throw UsageError("one log and one picture at most, not also " + word);
    (positional++ == 0 ? log : picture) = word;
  };
  const cmdline::Result read = cmdline::parse(table, argc, argv);
  if (read.outcome != cmdline::Outcome::run) return cmdline::finish(read, "trackplot", usage);

  // The options are read first, so that -h and a bad option say nothing of
  // Qt's. A picture needs no screen.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // QGuiApplication keeps a reference to this count, so it must live as long as app. With a count
  // of one, Qt sees the program name alone and takes none of the words as options of its own.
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
  // Frame takes the first position of the track and render its last, so an empty track must not
  // get past this point.
  if (track.positions.empty()) {
    std::fprintf(stderr, "trackplot: no positions in %s from line %ld on, so no picture\n", log.c_str(), from_line);
    return 1;
  }
  scene.track = track.positions;
  if (scene.title.isEmpty()) scene.title = trackplot::titleFor(log);

  const QImage image = trackplot::render(scene, size);
  // Naming the format makes the file a PNG whatever its suffix.
  if (!image.save(QString::fromLocal8Bit(picture.c_str()), "PNG")) {
    std::fprintf(stderr, "trackplot: cannot write the picture %s\n", picture.c_str());
    return 1;
  }
  return 0;
}
