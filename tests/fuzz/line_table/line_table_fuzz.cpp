// The replay file's line table filled from any bytes, and every entry
// decoded as the replay does, each in a heap block of exactly its size.
#include "line_table.h"
#include "require.h"
#include "rmc.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* file = size > 0 ? fmemopen(const_cast<std::uint8_t*>(data), size, "r") : std::tmpfile();
  require(file != nullptr, "cannot open the input as a file");
  std::vector<std::string> table = readLineTable(file);
  std::fclose(file);

  require(table.size() <= line_table_entries, "more than 1000 entries");
  std::string joined;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const std::string& entry = table[i];
    require(!entry.empty(), "an empty entry");
    require(entry.size() <= line_table_width, "an entry over 127 characters");
    std::size_t newline = entry.find('\n');
    require(newline == std::string::npos || newline == entry.size() - 1, "a line end inside an entry");
    // Only the width or the end of the file ends an entry without a line end.
    bool last = i + 1 == table.size();
    require(newline != std::string::npos || entry.size() == line_table_width || last,
            "an entry cut short before its line end");
    joined += entry;

    std::unique_ptr<char[]> block(new char[entry.size()]);
    std::memcpy(block.get(), entry.data(), entry.size());
    RmcFix fix = decodeRmc(std::string_view(block.get(), entry.size()));
    require(fix.state == (entry.size() > 17 ? entry[17] : '\0'), "status is not column 17 of the entry");
  }

  // The entries are the file's bytes in order, none lost or added; all of
  // them unless the table is full.
  std::string_view input(reinterpret_cast<const char*>(data), size);
  require(input.substr(0, joined.size()) == joined, "entries differ from the file");
  require(joined.size() == size || table.size() == line_table_entries, "bytes left unread");
  return 0;
}
