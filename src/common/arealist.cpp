/*
 * Splits a configuration list of area numbers into entries and tells whether an area is among
 * them.
 */
#include "common/arealist.h"

#include "common/number.h"
#include "common/words.h"

std::vector<AreaListEntry> areaListEntries(std::string_view list) {
  std::vector<AreaListEntry> entries;
  const unsigned words = wordCount(list);
  // Starts at the second word; the first never becomes an entry.
  for (unsigned w = 2; w <= words; ++w) {
    AreaListEntry& entry = entries.emplace_back();
    entry.word = extractWords(list, w, 1);
    entry.text = entry.word.substr(0, kAreaEntryLength);
    int32_t value = 0;
    // Only the low byte counts: 258 gives area 2.
    if (convertNumber(entry.text, &value)) entry.area = uint8_t(value & 0xFF);
  }
  return entries;
}

bool areaListNames(std::string_view list, uint8_t area) {
  for (const AreaListEntry& entry : areaListEntries(list)) {
    if (entry.area == area) return true;
  }
  return false;
}
