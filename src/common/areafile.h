// The board's area definition files: SYSTEMnn.DAT, one per message area, in
// the board's system folder (PATH_TO_SYSTEMDAT). Both programs read them:
// the door for the SysOp's area in editor mode, the compiler for its area
// table. quilboard writes them with the same codec.
#ifndef QUIL_COMMON_AREAFILE_H_
#define QUIL_COMMON_AREAFILE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dosdisk.h"

struct RunContext;

constexpr size_t kAreaFileRecordSize = 512;

// Limits of the text fields in memory (each field's width is one more).
constexpr size_t kMaxAreaName = 49;
constexpr size_t kMaxAreaFolder = 39;
constexpr size_t kMaxAreaEchoTag = 31;

// Area attribute bit: the area is an echo area.
constexpr uint16_t kAreaEcho = 0x0020;

// The area file as the programs hold it.
struct AreaRecord {
  uint16_t attributes = 0;
  std::string areaName;   // at most 49 characters
  std::string msgFolder;  // at most 39
  uint8_t areaPriv = 0;
  std::string echoTag;    // at most 31
};

// Codec of the first 512-byte record (integers little-endian; the board's
// other bytes are read along and used by neither program, and written as 0):
//
//   offset  width  field
//        4      2  attributes    bit 0x20: echo area
//      336     50  area name     NUL-terminated; without NUL empty
//      386     40  message folder  "
//      448      1  privilege the area requires
//      480     32  echo tag      NUL-terminated; without NUL empty
void decodeAreaFile(const uint8_t* p, AreaRecord& area);
void encodeAreaFile(const AreaRecord& area, uint8_t* p);

// "SYSTEMnn.DAT" with the area number as two upper-case hex digits.
std::string areaFileName(uint8_t area);

// Who reads the file, which decides what a missing or short file does.
enum class AreaFileReader {
  // The door in editor mode: "No Area: " N ". Check your SysOp_Msg_Area in
  // your .CFG file" on the screen and exit code 1.
  kDoorEditor,
  // The compiler: "No Area: " N ". Check your SystemBbsDECNumbers in your
  // .CFG file" on the screen, the "!" log line when logFileName is not
  // empty, and a record whose msgFolder is kUnknownAreaFolder. A file that
  // is there but cannot be read (any other DOS error) gets the file-error
  // report.
  kCompiler,
};

// The folder the compiler gives an area without a readable area file.
constexpr std::string_view kUnknownAreaFolder = " Onbekend ";

// Reads the first record of SYSTEMnn.DAT for area from the folder
// systemDatPath on disk into area. Fails with the DOS error of the open or
// the read (2 missing, 100 short); area holds the fields read (zeros for
// the bytes not read) in every case.
platform::FileResult loadAreaFile(platform::DosDisk& disk, uint8_t area, std::string_view systemDatPath,
                                  AreaRecord& record);

// Reads SYSTEMnn.DAT for area from the folder systemDatPath (the path is
// systemDatPath + "\" + the name, cut to 80 characters; a trailing
// backslash of the folder is kept, giving two). A readable record is
// returned; a missing or short file is handled as reader says. logFileName
// is the compiler's log file, empty when logging is off.
AreaRecord readAreaFile(RunContext& run, uint8_t area, std::string_view systemDatPath, AreaFileReader reader,
                        std::string_view logFileName = {});

#endif  // QUIL_COMMON_AREAFILE_H_
