#include "common/configfile.h"

#include <algorithm>

#include "common/report.h"
#include "common/screen.h"
#include "common/textfile.h"
#include "common/words.h"
#include "platform/dosfile.h"
#include "platform/process.h"

namespace {

constexpr size_t kShortLine = 4;
constexpr size_t kKeyLimit = 20;

// DRIVE_A to DRIVE_Z: the host folder for the root of that drive.
bool applyDriveKey(std::string_view key, std::string_view line) {
  if (key.size() != 7 || key.substr(0, 6) != "DRIVE_" || key[6] < 'A' || key[6] > 'Z') return false;
  platform::setDriveRoot(key[6], configLineValue(line, ConfigValue::kOneWord));
  return true;
}

// The line as its words are read: each tab a blank, and the blanks at the
// end dropped. Positions stay those of the line itself.
std::string wordLine(std::string_view line) {
  std::string words(line);
  std::replace(words.begin(), words.end(), '\t', ' ');
  while (!words.empty() && words.back() == ' ') words.pop_back();
  return words;
}

}  // namespace

std::string configLineKey(std::string_view line) {
  std::string words = wordLine(line);
  size_t start = wordStart(words, 1, 1);
  if (start == 0) return {};
  std::string_view word = std::string_view(words).substr(start - 1);
  word = word.substr(0, std::min(word.find(' '), kKeyLimit));
  return upperCase(word);
}

std::string configLineValue(std::string_view line, ConfigValue how) {
  std::string words = wordLine(line);
  switch (how) {
    case ConfigValue::kOneWord:
      return extractWords(words, 2, 1);
    case ConfigValue::kRestOfLine: {
      size_t start = wordStart(words, 1, 2);
      return start == 0 ? std::string() : std::string(line.substr(start - 1));
    }
    case ConfigValue::kWholeLine:
      return extractWords(words, 1, wordCount(words));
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

std::vector<std::string> readConfigFile(std::string_view dosPath, std::span<const ConfigKey> keys) {
  TextFileReader reader;
  if (int code = reader.open(dosPath)) reportFileError(code, dosPath);
  std::vector<std::string> keysRead;
  std::string line;
  while (reader.readLine(line, kConfigLineLimit)) {
    if (applyConfigLine(line, keys)) keysRead.push_back(configLineKey(line));
  }
  if (int code = reader.error()) reportFileError(code, dosPath);
  reader.close();
  platform::takeIoResult();  // the failures above were reported; none is left pending
  return keysRead;
}

void requireConfigKeys(std::string_view path, const std::vector<std::string>& keysRead,
                       std::span<const std::string_view> needed) {
  std::string complaint;
  if (keysRead.empty()) {
    complaint = ", no known key; is it the configuration file?";
  } else {
    for (std::string_view key : needed) {
      if (std::find(keysRead.begin(), keysRead.end(), key) != keysRead.end()) continue;
      complaint += complaint.empty() ? ", missing " : ", ";
      complaint += key;
    }
  }
  if (complaint.empty()) return;
  screenLine("Configuration Error in : " + std::string(path) + complaint);
  platform::exitProgram(kExitConfigIncomplete);
}
