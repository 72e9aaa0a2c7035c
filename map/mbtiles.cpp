/*
 * Reads tile images from an SQLite file through Qt and keeps them decoded in memory. The
 * constructor checks the file, opens a connection under a name of its own and probes the tiles
 * table, so that tile() can query it by that name; the destructor closes and unregisters it.
 */
#include "mbtiles.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <atomic>
#include <stdexcept>

namespace navmap {

namespace {

// Tiles kept decoded; a window that wanders far drops them all.
constexpr int cache_limit = 1024;

// Gives each instance its own connection name, as addDatabase() replaces a connection whose name
// is already taken.
std::atomic<int> connections{0};

}  // namespace

MBTiles::MBTiles(const std::string& path) : path_(path) {
  const QString file = QString::fromLocal8Bit(path.c_str());
  const QFileInfo info(file);
  if (!info.exists()) throw std::runtime_error("no tiles file " + path);
  if (!info.isFile() || !info.isReadable()) throw std::runtime_error("cannot read the tiles file " + path);
  if (!QSqlDatabase::isDriverAvailable("QSQLITE"))
    throw std::runtime_error("cannot read the tiles file " + path +
                             ": Qt's SQLite driver (QSQLITE, Debian's libqt6sql6-sqlite) is not installed");
  connection_ = QString("navmap-tiles-%1").arg(connections++);
  QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", connection_);
  db.setDatabaseName(file);
  // Never written, never made: a missing file was refused above.
  db.setConnectOptions("QSQLITE_OPEN_READONLY");
  std::string why;
  if (!db.open()) {
    why = db.lastError().text().toStdString();
  } else {
    QSqlQuery probe(db);
    if (!probe.exec("SELECT zoom_level, tile_column, tile_row, tile_data FROM tiles LIMIT 1"))
      why = "no MBTiles tile set (" + probe.lastError().text().toStdString() + ")";
  }
  if (!why.empty()) {
    db.close();
    // The handle must let go before removeDatabase(), which expects no user of the connection.
    // This is done here because the destructor does not run when the constructor throws.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(connection_);
    throw std::runtime_error("cannot read the tiles file " + path + ": " + why);
  }
}

MBTiles::~MBTiles() {
  {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    db.close();
  }
  QSqlDatabase::removeDatabase(connection_);
}

QImage MBTiles::tile(int zoom, int x, int y) {
  // Zoom, column and row share one key without overlap while x and y stay below 2^29.
  const quint64 key = (static_cast<quint64>(zoom) << 58) | (static_cast<quint64>(x) << 29) | static_cast<quint64>(y);
  if (const auto it = cache_.constFind(key); it != cache_.constEnd()) return *it;
  if (cache_.size() >= cache_limit) cache_.clear();
  // The row is flipped for the query: at zoom 3, y 0 asks for row 7.
  QSqlQuery query(QSqlDatabase::database(connection_, false));
  query.prepare("SELECT tile_data FROM tiles WHERE zoom_level = ? AND tile_column = ? AND tile_row = ?");
  query.addBindValue(zoom);
  query.addBindValue(x);
  // MBTiles counts rows from the south.
  query.addBindValue((1 << zoom) - 1 - y);
  QImage image;
  if (query.exec() && query.next()) image.loadFromData(query.value(0).toByteArray());
  // Null images are kept as well, so a missing tile is not queried again on every repaint.
  cache_.insert(key, image);
  return image;
}

}  // namespace navmap
