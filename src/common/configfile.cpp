#include "common/configfile.h"

#include <algorithm>

#include "common/configkeys.h"
#include "common/runcontext.h"
#include "common/textfile.h"
#include "common/words.h"
#include "platform/dosfile.h"
#include "platform/process.h"

namespace {

constexpr size_t kShortLine = 4;
constexpr size_t kKeyLimit = 20;

bool isDriveKey(std::string_view key) {
  return key.size() == 7 && key.substr(0, 6) == "DRIVE_" && key[6] >= 'A' && key[6] <= 'Z';
}

// DRIVE_A to DRIVE_Z: the host folder for the root of that drive.
bool applyDriveKey(platform::DosDisk& disk, std::string_view key, std::string_view line) {
  if (!isDriveKey(key)) return false;
  disk.setDriveRoot(key[6], configLineValue(line, ConfigValue::kOneWord));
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

namespace {

// What applying one line did: whether a key matched (DRIVE_x included), the
// row of keys that took it and the value that row stored.
struct AppliedLine {
  bool matched = false;
  const ConfigKey* row = nullptr;
  std::string stored;
};

// The part of a line as read (up to a path key's length) that row takes: a
// row for a path all of it, every other row (or none) the first 255
// characters.
std::string_view takenPart(std::string_view whole, const ConfigKey* row) {
  return row != nullptr && row->limit > kConfigLineLimit ? whole : whole.substr(0, kConfigLineLimit);
}

// A line as read: the key and the value of it that its row takes.
AppliedLine applyLine(platform::DosDisk& disk, std::string_view whole, std::span<const ConfigKey> keys) {
  if (whole.size() <= kShortLine) return {};
  const std::string key = configLineKey(whole);
  if (applyDriveKey(disk, key, whole)) return {true, nullptr, {}};
  for (const ConfigKey& row : keys) {
    if (row.name != key) continue;
    std::string value = configLineValue(takenPart(whole, &row), row.value);
    if (row.letterCase == ConfigCase::kUpper) value = upperCase(value);
    value.resize(std::min(value.size(), row.limit));
    if (row.field != nullptr) *row.field = value;
    if (row.effect != nullptr) row.effect(value);
    return {true, &row, value};
  }
  return {};
}

// A first word that is written like a key: letters, digits, "_" and ".".
bool looksLikeKey(std::string_view word) {
  return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
  });
}

}  // namespace

std::string configLineWarning(std::string_view line, const ConfigKey* row, std::string_view stored) {
  if (line.size() <= kShortLine) return {};
  const std::string key = configLineKey(line);
  if (isDriveKey(key)) return {};
  const KnownKey* known = findKnownKey(key);
  if (known == nullptr) {
    // Any other text is a comment; a word written like a key near one that
    // exists, or joined by "_" as keys are, was meant as one, and so was a
    // key with its value after "=".
    const std::string word = extractWords(wordLine(line), 1, 1);
    const size_t equals = word.find('=');
    const std::string before = upperCase(word.substr(0, std::min(equals, word.size())));
    if (equals != std::string::npos && findKnownKey(before) != nullptr) {
      return word + " is no key; the value follows the key after a blank: " + before + " " +
             word.substr(equals + 1);
    }
    if (!looksLikeKey(key)) return {};
    const std::string nearest = nearestKnownKey(key);
    if (!nearest.empty()) return key + " is no key; did you mean " + nearest + "?";
    if (key.find('_') != std::string::npos) return key + " is no key of QuilMail or QuilComp";
    return {};
  }
  if (row == nullptr) return {};  // the other program's key
  const std::string value = upperCase(configLineValue(line, ConfigValue::kOneWord));
  const std::string complaint = configValueComplaint(*known, value, stored);
  if (complaint.empty()) return {};
  return key + " " + (value.empty() ? std::string("without a value") : value) + " " + complaint;
}

bool applyConfigLine(platform::DosDisk& disk, std::string_view line, std::span<const ConfigKey> keys) {
  return applyLine(disk, line, keys).matched;
}

std::vector<std::string> readConfigFile(RunContext& run, std::string_view dosPath,
                                        std::span<const ConfigKey> keys, std::vector<size_t>* lineNumbers) {
  TextFileReader reader;
  if (platform::FileResult r = reader.open(run.disk, dosPath); !r.ok())
    run.report.reportFileError(r.code(), dosPath);
  std::vector<std::string> keysRead;
  std::string line;
  // Long enough for a path key, its value and the blanks between.
  constexpr size_t kReadLimit = kConfigPathLimit + 64;
  for (size_t lineNumber = 1; reader.readLine(line, kReadLimit); ++lineNumber) {
    const AppliedLine applied = applyLine(run.disk, line, keys);
    if (applied.matched) {
      keysRead.push_back(configLineKey(takenPart(line, nullptr)));
      if (lineNumbers != nullptr) lineNumbers->push_back(lineNumber);
    }
    const std::string warning = configLineWarning(takenPart(line, applied.row), applied.row, applied.stored);
    if (!warning.empty()) {
      run.report.noteToSysop(std::string(dosPath) + ", line " + std::to_string(lineNumber) + ": " + warning);
    }
  }
  if (platform::FileResult r = reader.error(); !r.ok()) run.report.reportFileError(r.code(), dosPath);
  (void)reader.close();  // read to its end: a failed close loses nothing
  return keysRead;
}

void requireConfigKeys(RunContext& run, std::string_view path, const std::vector<std::string>& keysRead,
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
  run.screen.line("Configuration Error in : " + std::string(path) + complaint);
  platform::endRun(kExitConfigIncomplete);
}
