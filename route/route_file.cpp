// Route files read whole: XML (GPX, KML) through Qt's stream reader, else text.
#include "route_file.h"

#include <QString>
#include <QXmlStreamReader>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace route {

namespace {

// Takes a route out of one XML text in a single forward pass, so an object serves one read().
// point() and coordinatesIn() consume their element up to its end tag, and the loops in gpx() and
// kml() go on with what follows it.
class XmlRoute {
 public:
  XmlRoute(const std::string& text, std::string source)
      : xml_(QByteArray::fromStdString(text)), source_(std::move(source)) {}

  Route read() {
    // An empty `what` will do when the parser has an error, since fail() then takes the parser's
    // words.
    if (!xml_.readNextStartElement()) fail(xml_.hasError() ? std::string() : "no XML element in it");
    const QStringView root = xml_.name();
    // Kept for the "no waypoint" errors, which are known only at the end of the document.
    root_line_ = xml_.lineNumber();
    Route route;
    if (root == u"gpx")
      route = gpx();
    else if (root == u"kml")
      route = kml();
    else
      fail("neither GPX nor KML: its root element is <" + xml_.name().toString().toStdString() + ">");
    if (xml_.hasError()) fail({});
    return route;
  }

 private:
  // "FILE:LINE: what"; an error of the XML itself in its own words.
  [[noreturn]] void fail(const std::string& what, qint64 line = 0) {
    // Zero stands for the reader's present line; callers pass a line when the piece at fault began
    // elsewhere.
    if (line == 0) line = xml_.lineNumber();
    // The parser's error goes first because it also ends the reading loops early: a LineString cut
    // short would otherwise be reported as one without coordinates.
    const std::string why = xml_.hasError() ? xml_.errorString().toStdString() : what;
    throw RouteError(source_ + ":" + std::to_string(line) + ": " + why);
  }

  double degrees(const QString& text, const char* what, double limit, qint64 line) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok) fail(std::string(what) + " \"" + text.toStdString() + "\" is no number", line);
    if (value < -limit || value > limit)
      fail(std::string(what) + " " + text.toStdString() + " is out of range: from -" + std::to_string(int(limit)) +
               " to " + std::to_string(int(limit)),
           line);
    return value;
  }

  // GPX 1.1: the first rte's rtept, else every wpt; each with lat and lon,
  // and its name when it has one.
  Route gpx() {
    // Both are gathered, because a wpt may stand before the rte that makes it unwanted.
    Route rte, wpt;
    bool in_route = false;
    while (!xml_.atEnd()) {
      // Token by token, not child by child, so that points are found at whatever depth they stand.
      const auto token = xml_.readNext();
      if (token == QXmlStreamReader::EndElement && xml_.name() == u"rte") in_route = false;
      if (token != QXmlStreamReader::StartElement) continue;
      if (xml_.name() == u"rte") {
        // An rte that gave no rtept leaves `rte` empty, so the next one is tried; after one with
        // points, later ones are passed over.
        in_route = rte.empty();
      } else if (xml_.name() == u"rtept" && in_route) {
        rte.push_back(point());
      } else if (xml_.name() == u"wpt") {
        wpt.push_back(point());
      }
    }
    if (xml_.hasError()) fail({});
    if (!rte.empty()) return rte;
    if (wpt.empty()) fail("no waypoint in this GPX: neither rte/rtept nor wpt", root_line_);
    return wpt;
  }

  // An rtept or wpt, read to its end.
  Waypoint point() {
    // The line where the start tag ends: a wpt with its lon on a second line is reported at that
    // second line.
    const qint64 line = xml_.lineNumber();
    const std::string element = xml_.name().toString().toStdString();
    const auto attributes = xml_.attributes();
    if (!attributes.hasAttribute("lat") || !attributes.hasAttribute("lon"))
      fail("<" + element + "> without lat and lon");
    Waypoint w;
    w.north = degrees(attributes.value("lat").toString(), "lat", 90, line);
    w.east = degrees(attributes.value("lon").toString(), "lon", 180, line);
    // Goes through direct children only. Skipping the others whole keeps a name nested inside one
    // of them from being taken for the point's own.
    while (xml_.readNextStartElement()) {
      if (xml_.name() == u"name")
        w.name = xml_.readElementText(QXmlStreamReader::IncludeChildElements).simplified().toStdString();
      else
        xml_.skipCurrentElement();
    }
    return w;
  }

  // KML: the first LineString's coordinates, else the Point of each
  // Placemark, named by the Placemark.
  Route kml() {
    Route line, points;
    std::string placemark;
    while (!xml_.atEnd()) {
      const auto token = xml_.readNext();
      if (token != QXmlStreamReader::StartElement) continue;
      if (xml_.name() == u"Placemark") {
        // Without this a Placemark that has no name would get the one read before it, such as the
        // Document's.
        placemark.clear();
      } else if (xml_.name() == u"name") {
        placemark = xml_.readElementText(QXmlStreamReader::IncludeChildElements).simplified().toStdString();
      } else if (xml_.name() == u"LineString" && line.empty()) {
        // coordinatesIn() fails rather than return an empty route, so after the first LineString
        // `line` is never empty and later ones are walked past.
        line = coordinatesIn("LineString", "");
      } else if (xml_.name() == u"Point") {
        Route one = coordinatesIn("Point", placemark);
        if (one.size() != 1) fail("a Point has one position, this one " + std::to_string(one.size()));
        points.push_back(one.front());
      }
    }
    if (xml_.hasError()) fail({});
    if (!line.empty()) return line;
    if (points.empty()) fail("no waypoint in this KML: neither a LineString nor Placemark Points", root_line_);
    return points;
  }

  // The "lon,lat[,alt]" tuples of the coordinates inside the element
  // `element`, read to its end.
  Route coordinatesIn(const char* element, const std::string& name) {
    Route route;
    while (xml_.readNextStartElement()) {
      if (xml_.name() != u"coordinates") {
        xml_.skipCurrentElement();
        continue;
      }
      qint64 line = xml_.lineNumber();
      // Called without a behaviour, it raises an XML error on a child element, which the next
      // check reports.
      const QString text = xml_.readElementText();
      if (xml_.hasError()) fail({});
      qsizetype at = 0;
      while (at < text.size()) {
        if (text[at].isSpace()) {
          if (text[at] == u'\n') ++line;
          ++at;
          continue;
        }
        // A tuple runs to the next blank, so "1, 2" is cut after the comma and its latitude is
        // empty, which is no number.
        qsizetype end = at;
        while (end < text.size() && !text[end].isSpace()) ++end;
        const QStringList fields = text.mid(at, end - at).split(u',');
        if (fields.size() != 2 && fields.size() != 3)
          fail("a coordinate is lon,lat or lon,lat,alt, not \"" + text.mid(at, end - at).toStdString() + "\"", line);
        Waypoint w;
        w.east = degrees(fields[0], "longitude", 180, line);
        w.north = degrees(fields[1], "latitude", 90, line);
        // The altitude must be a number within the limit, but it is not kept.
        if (fields.size() == 3) degrees(fields[2], "altitude", 1e7, line);
        w.name = name;
        route.push_back(w);
        at = end;
      }
    }
    if (route.empty()) fail(std::string("<") + element + "> without coordinates");
    return route;
  }

  QXmlStreamReader xml_;
  std::string source_;
  qint64 root_line_ = 0;
};

}  // namespace

Route readRouteFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw RouteError("cannot read the route file " + path + ": " + std::strerror(errno));
  std::stringstream text;
  // An empty file inserts nothing and sets failbit on `text` alone; `all` is then empty and goes
  // to the text parser.
  text << in.rdbuf();
  if (in.bad()) throw RouteError("cannot read the route file " + path + ": " + std::strerror(errno));
  const std::string all = text.str();
  // The first character that is not blank decides the form; the file's extension plays no part.
  const auto first = all.find_first_not_of(" \t\r\n");
  if (first != std::string::npos && all[first] == '<') return XmlRoute(all, path).read();
  return parseRouteText(all, path);
}

}  // namespace route
