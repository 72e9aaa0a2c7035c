// Map tiles from an MBTiles file (SQLite), read only: the map's offline
// background. Nothing is ever fetched.
#ifndef NAVMAP_MBTILES_H
#define NAVMAP_MBTILES_H

#include <QHash>
#include <QImage>
#include <QString>

#include <string>

namespace navmap {

class MBTiles {
 public:
  // Opens `path` read only. Throws std::runtime_error naming the file when
  // it is not there or is no tile set.
  explicit MBTiles(const std::string& path);
  ~MBTiles();
  MBTiles(const MBTiles&) = delete;
  MBTiles& operator=(const MBTiles&) = delete;

  // The tile at `zoom`, column `x` and row `y` counted from the north (as
  // the map draws); a null image when the file has none there or it does
  // not decode.
  QImage tile(int zoom, int x, int y);
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  QString connection_;
  QHash<quint64, QImage> cache_;
};

}  // namespace navmap

#endif
