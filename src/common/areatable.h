// The area table QUILAREA.DAT: one 242-byte record per configured message
// area, written by the compiler's full compile, rewritten in place by its
// update (the next message file only) and read by the door, which turns the
// area number of a mail index record into a folder, a name and an echo tag.
// The file has no header; record k (from 0) is the k-th area written.
#ifndef QUIL_COMMON_AREATABLE_H_
#define QUIL_COMMON_AREATABLE_H_

#include <cstddef>
#include <cstdint>
#include <string>

// One area of the table. Strings longer than their field are cut when
// encoded; a damaged length byte is cut to the field when decoded.
struct AreaTableRecord {
  std::string messageFolder;    // up to 72, no trailing backslash
  std::string displayName;      // up to 60: "  (1), Name", " (12), Name", "(123), Name"
  std::string echoTag;          // up to 32
  std::string nextMessagePath;  // up to 72: folder\N.MSG, the next free file when last scanned;
                                // of a JAM area its JamMark (common/messagebase.h)
  uint8_t privilege = 0;        // the area's privilege byte
  uint8_t echoArea = 0;         // 1 for an echo area (attribute bit 0x20), else 0
};

// Record layout (strings: one length byte, then the characters; the bytes
// after the last character up to the field's end are written as 0):
//   offset  width  field
//        0     73  messageFolder    (length + 72)
//       73     61  displayName      (length + 60)
//      134     33  echoTag          (length + 32)
//      167     73  nextMessagePath  (length + 72)
//      240      1  privilege
//      241      1  echoArea
constexpr size_t kAreaTableRecordSize = 242;
constexpr size_t kAreaFolderLimit = 72;
constexpr size_t kAreaDisplayNameLimit = 60;
constexpr size_t kAreaEchoTagLimit = 32;
constexpr size_t kAreaNextPathLimit = 72;
static_assert(1 + kAreaFolderLimit + 1 + kAreaDisplayNameLimit + 1 + kAreaEchoTagLimit + 1 +
                      kAreaNextPathLimit + 2 ==
                  kAreaTableRecordSize,
              "area table record layout");

void encodeAreaTableRecord(const AreaTableRecord& record, uint8_t out[kAreaTableRecordSize]);
void decodeAreaTableRecord(const uint8_t in[kAreaTableRecordSize], AreaTableRecord* record);

#endif  // QUIL_COMMON_AREATABLE_H_
