// Navmap: the live map of a running system, from its run directory.
//
//   Navmap [--run-dir DIR] [--from-line N] [--tiles FILE.mbtiles]
//          [--png FILE [--size WxH]]
#include "map_draw.h"
#include "map_window.h"
#include "mbtiles.h"
#include "scene.h"

#include "cmdline.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

const char usage[] =
    "usage: Navmap [--run-dir DIR] [--from-line N] [--tiles FILE.mbtiles]\n"
    "              [--coords dd|dms|ddm|utm|mgrs] [--png FILE [--size WxH]]\n"
    "       Navmap --help | --version\n"
    "The live map of the system running in DIR (default: here): the vehicle on\n"
    "its course, its track (the track log from line N on), the target and the\n"
    "route with their arrival circles, the alarms. --tiles draws the map tiles\n"
    "of an MBTiles file beneath it (read only; nothing is ever fetched).\n"
    "--coords is the form of the vehicle's position (default dd, as navsys's).\n"
    "--png writes one picture of what the window shows into FILE and ends.\n"
    "Keys: + and - (or the wheel) zoom, the arrows (or dragging) pan, F follows\n"
    "the vehicle again, H turns heading up and back to north up.\n";

}  // namespace

// The order matters: options first, then the run directory, so that bad input ends the program
// before Qt starts; then the platform choice, which QApplication reads as it is built; then the
// tiles and the watch. With --png one look at the run is drawn and the program ends, otherwise the
// window takes over. Failures after the options return 1 with a line on stderr.
int main(int argc, char** argv) {
  std::string run_dir = ".", tiles_file, png;
  long from_line = 1;
  geo::CoordForm coords = geo::CoordForm::dd;
  QSize size(800, 600);
  using cmdline::UsageError;
  using cmdline::Value;
  cmdline::Table table;
  table.options = {
      {{"-h", "--help"}, Value::none, nullptr, cmdline::Outcome::help},
      {{"--version"}, Value::none, nullptr, cmdline::Outcome::version},
      {{"--run-dir"}, Value::required, cmdline::text(run_dir)},
      {{"--tiles"}, Value::required, cmdline::text(tiles_file)},
      {{"--png"}, Value::required, cmdline::text(png)},
      {{"--coords"},
       Value::required,
       [&](const std::string&, const std::string& v) {
         const auto form = geo::coordForm(v);
         if (!form) throw UsageError("--coords wants dd, dms, ddm, utm or mgrs, not " + v);
         coords = *form;
       }},
      {{"--from-line"}, Value::required, cmdline::lineNumber(from_line)},
      {{"--size"},
       Value::required,
       [&](const std::string&, const std::string& v) {
         int w = 0, h = 0;
         // Catches anything after the height. "800x600" fills two fields and passes, "800x600px"
         // fills three and "800" only one, so both of those are refused.
         char tail = 0;
         if (std::sscanf(v.c_str(), "%dx%d%c", &w, &h, &tail) != 2 || w < 200 || h < 200 || w > 8000 || h > 8000)
           throw UsageError("--size wants WIDTHxHEIGHT, each from 200 to 8000, not " + v);
         size = QSize(w, h);
       }},
  };
  const cmdline::Result read = cmdline::parse(table, argc, argv);
  if (read.outcome != cmdline::Outcome::run) return cmdline::finish(read, "Navmap", usage);

  struct stat st {};
  const bool there = stat(run_dir.c_str(), &st) == 0;
  if (!there || !S_ISDIR(st.st_mode)) {
    // errno is read only when stat itself failed; for a path that exists but is no directory it
    // would say nothing useful.
    std::fprintf(stderr, "Navmap: no run directory %s: %s\n", run_dir.c_str(),
                 there ? "not a directory" : std::strerror(errno));
    return 1;
  }
  // A picture needs no screen.
  if (!png.empty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt is shown the program name alone, so it does not try to interpret the options parsed above.
  // QApplication keeps a reference to this count, which must therefore live as long as app.
  int qt_argc = 1;
  QApplication app(qt_argc, argv);

  std::unique_ptr<navmap::MBTiles> tiles;
  if (!tiles_file.empty()) {
    try {
      // A file that cannot be opened is reported as an exception. Without --tiles the pointer
      // stays null, which drawMap takes as no tiles.
      tiles = std::make_unique<navmap::MBTiles>(tiles_file);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "Navmap: %s\n", error.what());
      return 1;
    }
  }
  navmap::RunWatch watch(run_dir, from_line);

  if (!png.empty()) {
    const navmap::Scene scene = watch.look();
    const navmap::View view = navmap::initialView(scene, size);
    // Starts with undefined pixels; drawMap fills the whole of it first.
    QImage image(size, QImage::Format_RGB32);
    {
      // The inner block ends the painter before the image is saved.
      QPainter painter(&image);
      navmap::drawMap(painter, size, scene, view, tiles.get(), "following | north up (H)", coords);
    }
    if (!image.save(QString::fromLocal8Bit(png.c_str()), "PNG")) {
      std::fprintf(stderr, "Navmap: cannot write the picture %s\n", png.c_str());
      return 1;
    }
    const navmap::LatLon centre = navmap::unproject(view.centre);
    std::printf("Navmap: wrote %s (%dx%d, zoom %d, centre %.7f %.7f)\n", png.c_str(), size.width(), size.height(),
                view.zoom, centre.lat, centre.lon);
    return 0;
  }
  // The watch and the tiles now belong to the window and must not be used here again.
  navmap::MapWindow window(std::move(watch), std::move(tiles), coords);
  window.show();
  return app.exec();
}
