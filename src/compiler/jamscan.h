// The compiler's reading of a JAM area (common/jambase.h) for the full
// compile and the update: the base is read as its area is prepared, in one
// pass over its .JDX and .JHR on the main thread, and its headers go to the
// scan as already read (ScanArea::headers), one per message wanted, so that
// an area holds only the mail it will index.
//
// The recipient is read from each header's RECVRNAME subfield (in the
// charset its FTSKLUDGE subfields name), never from the .JDX CRC, which
// tossers are known to write wrong. DELETED and READ messages are passed
// over as received message files are.
#ifndef QUIL_COMPILER_JAMSCAN_H_
#define QUIL_COMPILER_JAMSCAN_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "common/jambase.h"
#include "common/messagebase.h"
#include "compiler/areascan.h"

// An open JAM area.
class JamAreaScan {
 public:
  // Opens the base at basePath on disk (which must outlive it) for
  // reading: fails with the DOS error (2 when there is no such base),
  // kJamDamaged for a .JHR without base header.
  platform::FileResult open(platform::DosDisk& disk, const std::string& basePath);

  // The base's mark as it is now: BaseMsgNum plus its index records, and
  // its ModCounter. Fails with the DOS error of the .JDX's size query, so
  // that an update never takes a base for one without records.
  platform::FileResult mark(JamMark& out);
  // The number of its first index record.
  uint32_t firstNumber() const { return base_.baseHeader().baseMsgNum; }

  // Adds to area the messages numbered first to end - 1 that are not READ
  // and that wanted takes, in order of numbers: each a file named by its
  // reference, its header read; a header that is damaged as a file whose
  // status is kJamDamaged. Numbers beyond what the mail index holds
  // (fitsMailIndex) are not read: leftOut receives how many live messages
  // have one. Fails with the DOS error of a read (area then holds what was
  // read before it).
  platform::FileResult read(uint32_t first, uint32_t end,
                            const std::function<bool(const HeaderRead&)>& wanted, ScanArea& area,
                            size_t& leftOut);

 private:
  std::string path_;
  JamBase base_;
};

// The mark of the base at basePath on disk when it can be opened; else the
// error.
platform::FileResult readJamMark(platform::DosDisk& disk, const std::string& basePath, JamMark& mark);

#endif  // QUIL_COMPILER_JAMSCAN_H_
