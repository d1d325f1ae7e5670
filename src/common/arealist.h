// The area lists of the configuration, SYSTEMDATNRSDEC_1 and
// SYSTEMDATNRSDEC_2, each read as its whole line, key included (the last
// line of a key counts, as for every key). Every word after the key is an
// entry: its first 3 characters are an area number as convertNumber reads
// it (decimal, or "$" and hexadecimal digits), whose low 8 bits name the
// area. The full compile builds the area table from the entries of both
// lists in order; quilboard's area command lists an area where the compile
// finds it.
#ifndef QUIL_COMMON_AREALIST_H_
#define QUIL_COMMON_AREALIST_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

constexpr std::string_view kAreaList1Key = "SYSTEMDATNRSDEC_1";
constexpr std::string_view kAreaList2Key = "SYSTEMDATNRSDEC_2";

// How many characters of an entry give its number.
constexpr size_t kAreaEntryLength = 3;

struct AreaListEntry {
  std::string word;             // the entry as written
  std::string text;             // its first kAreaEntryLength characters
  std::optional<uint8_t> area;  // the area it names; none when text is no number
};

// The entries of list (the whole line, key included), in order.
std::vector<AreaListEntry> areaListEntries(std::string_view list);

// Whether list (the whole line, key included) names area.
bool areaListNames(std::string_view list, uint8_t area);

#endif  // QUIL_COMMON_AREALIST_H_
