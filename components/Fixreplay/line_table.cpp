/*
 * Collects characters one by one into entries; an entry still empty after the inner loop means the
 * stream has ended or failed.
 */
#include "line_table.h"

std::vector<std::string> readLineTable(std::FILE* file) {
  std::vector<std::string> table;
  std::string entry;
  while (table.size() < line_table_entries) {
    entry.clear();
    int c = 0;
    // The width is tested before getc, so a full entry takes no character from the next one.
    while (entry.size() < line_table_width && (c = std::getc(file)) != EOF) {
      entry += static_cast<char>(c);
      if (c == '\n') break;
    }
    if (entry.empty()) break;
    table.push_back(entry);
  }
  return table;
}
