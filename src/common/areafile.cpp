/*
 * Converts between an AreaRecord and the 512-byte record of an area definition file, and finds and
 * reads that file for an area number. readAreaFile builds on loadAreaFile, which reads the bytes
 * and decodes them whatever the outcome; the DOS error code then decides between returning the
 * record, ending the run and returning a substitute with the unknown folder.
 */
#include "common/areafile.h"

#include <algorithm>

#include "common/bytes.h"
#include "common/log.h"
#include "common/runcontext.h"
#include "platform/dosfile.h"
#include "platform/process.h"

namespace {

constexpr size_t kAttributesAt = 4;
constexpr size_t kNameAt = 336, kNameWidth = 50;
constexpr size_t kFolderAt = 386, kFolderWidth = 40;
constexpr size_t kPrivAt = 448;
constexpr size_t kEchoTagAt = 480, kEchoTagWidth = 32;
// The two assertions tie the layout together: 480 + 32 is the record's end at 512, 336 + 50 is the
// folder's start at 386, and the folder ends at 426, before the privilege at 448.
static_assert(kEchoTagAt + kEchoTagWidth == kAreaFileRecordSize);
static_assert(kNameAt + kNameWidth == kFolderAt && kFolderAt + kFolderWidth <= kPrivAt);

constexpr size_t kMaxAreaFilePath = 80;

}  // namespace

void decodeAreaFile(const uint8_t* p, AreaRecord& area) {
  area.attributes = getU16(p + kAttributesAt);
  area.areaName = getNulField(p + kNameAt, kNameWidth, kMaxAreaName, NoNul::kEmpty);
  area.msgFolder = getNulField(p + kFolderAt, kFolderWidth, kMaxAreaFolder, NoNul::kEmpty);
  area.areaPriv = p[kPrivAt];
  area.echoTag = getNulField(p + kEchoTagAt, kEchoTagWidth, kMaxAreaEchoTag, NoNul::kEmpty);
}

void encodeAreaFile(const AreaRecord& area, uint8_t* p) {
  // Clears the whole record first, so that bytes no field covers do not carry over what was in the
  // caller's buffer.
  std::fill(p, p + kAreaFileRecordSize, uint8_t(0));
  putU16(p + kAttributesAt, area.attributes);
  putNulField(p + kNameAt, kNameWidth, area.areaName);
  putNulField(p + kFolderAt, kFolderWidth, area.msgFolder);
  p[kPrivAt] = area.areaPriv;
  putNulField(p + kEchoTagAt, kEchoTagWidth, area.echoTag);
}

std::string areaFileName(uint8_t area) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string name = "SYSTEM";
  // The high four bits give the first digit, the low four the second: area 26 is 1 and 10, hence
  // SYSTEM1A.DAT.
  name += kHex[area >> 4];
  name += kHex[area & 0x0F];
  name += ".DAT";
  return name;
}

namespace {

// The DOS path of area's definition file in the folder systemDatPath.
std::string areaFilePath(uint8_t area, std::string_view systemDatPath) {
  std::string path(systemDatPath);
  path += '\\';
  path += areaFileName(area);
  // The backslash and the name take 13 characters, so a folder of up to 67 stays whole; beyond
  // that the end of the file name is cut off.
  if (path.size() > kMaxAreaFilePath) path.resize(kMaxAreaFilePath);
  return path;
}

}  // namespace

platform::FileResult loadAreaFile(platform::DosDisk& disk, uint8_t area, std::string_view systemDatPath,
                                  AreaRecord& record) {
  const std::string path = areaFilePath(area, systemDatPath);
  // Zeroed because decoding follows even a failed or short read.
  uint8_t bytes[kAreaFileRecordSize] = {};
  const platform::FileResult result = platform::readFirstRecord(disk, path, bytes, sizeof bytes);
  decodeAreaFile(bytes, record);
  return result;
}

AreaRecord readAreaFile(RunContext& run, uint8_t area, std::string_view systemDatPath, AreaFileReader reader,
                        std::string_view logFileName) {
  AreaRecord result;
  const int code = loadAreaFile(run.disk, area, systemDatPath, result).code();
  if (code == 0) return result;

  std::string number = std::to_string(area);
  if (reader == AreaFileReader::kDoorEditor) {
    run.screen.line("No Area: " + number + ". Check your SysOp_Msg_Area in your .CFG file");
    run.report.noteHostPath(areaFilePath(area, systemDatPath), code);
    // Does not return, so everything below is for the compiler alone.
    platform::endRun(1);
  }
  // An area file that is there but cannot be read (a failing disk, no
  // permission) is no missing area: its mail would be left out without a word.
  if (code != platform::kFileNotFound && code != platform::kPathNotFound && code != platform::kInvalidDrive &&
      code != platform::kDiskReadError)
    run.report.reportFileError(code, areaFilePath(area, systemDatPath));
  run.screen.line("No Area: " + number + ". Check your SystemBbsDECNumbers in your .CFG file");
  // The keys of the list have other names than the report's.
  run.report.noteToSysop("area " + number +
                         " is listed in SYSTEMDATNRSDEC_1 or SYSTEMDATNRSDEC_2 but has no area file");
  run.report.noteHostPath(areaFilePath(area, systemDatPath), code);
  if (!logFileName.empty())
    writeLogLine(run.report, logFileName, "!", "No Area : '" + number + "', check the CFG.");
  // Only the folder is replaced; the other fields keep what loadAreaFile decoded, which after a
  // short file may be more than zeros.
  result.msgFolder = std::string(kUnknownAreaFolder);
  return result;
}
