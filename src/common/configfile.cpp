#include "common/configfile.h"

#include <algorithm>

#include "common/report.h"
#include "common/textfile.h"
#include "common/words.h"
#include "platform/dosfile.h"

namespace {

constexpr size_t kShortLine = 4;
constexpr size_t kKeyLimit = 20;

// DRIVE_A to DRIVE_Z: the host folder for the root of that drive.
bool applyDriveKey(std::string_view key, std::string_view line) {
  if (key.size() != 7 || key.substr(0, 6) != "DRIVE_" || key[6] < 'A' || key[6] > 'Z') return false;
  platform::setDriveRoot(key[6], configLineValue(line, ConfigValue::kHostWord));
  return true;
}

}  // namespace

std::string configLineKey(std::string_view line) {
  size_t start = wordStart(line, 1, 1);
  if (start == 0) return {};
  std::string_view word = line.substr(start - 1);
  word = word.substr(0, std::min(word.find(' '), kKeyLimit));
  return upperCase(word);
}

std::string configLineValue(std::string_view line, ConfigValue how) {
  switch (how) {
    case ConfigValue::kOneWord:
      return extractWords(line, 2, 1);
    case ConfigValue::kRestOfLine:
      return extractWords(line, 2, unsigned(wordCount(line)) - 1);
    case ConfigValue::kWholeLine:
      return extractWords(line, 1, wordCount(line));
    case ConfigValue::kHostWord: {
      std::string word = extractWords(line, 2, 1);
      while (!word.empty() && (word.back() == ' ' || word.back() == '\t')) word.pop_back();
      return word;
    }
  }
  return {};
}

bool applyConfigLine(std::string_view line, std::span<const ConfigKey> keys) {
  if (line.size() <= kShortLine) return false;
  std::string key = configLineKey(line);
  if (applyDriveKey(key, line)) return true;
  for (const ConfigKey& row : keys) {
    if (row.name != key) continue;
    std::string value = configLineValue(line, row.value);
    if (row.letterCase == ConfigCase::kUpper) value = upperCase(value);
    value.resize(std::min(value.size(), row.limit));
    if (row.field != nullptr) *row.field = value;
    if (row.effect != nullptr) row.effect(value);
    return true;
  }
  return false;
}

void readConfigFile(std::string_view dosPath, std::span<const ConfigKey> keys) {
  TextFileReader reader;
  if (int code = reader.open(dosPath)) reportFileError(code, dosPath);
  std::string line;
  while (reader.readLine(line, kConfigLineLimit)) applyConfigLine(line, keys);
  if (int code = reader.error()) reportFileError(code, dosPath);
  reader.close();
  platform::takeIoResult();  // the failures above were reported; none is left pending
}
