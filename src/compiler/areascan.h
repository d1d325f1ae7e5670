// The scan of the message areas that the full compile and the update make:
// area after area, the headers of chosen message files read and handed to
// the scan in order, one area's files after the other's.
//
// The headers are read on a bounded pool of threads, ahead of the main
// thread, which takes them one by one in exactly the order of a scan by one
// thread and alone writes the screen, the log and the files. So the files
// written and the lines shown are the same for any number of threads; only
// the reading overlaps, which is what a disk that serves many reads at once
// (or a message base on network storage) rewards.
//
// Memory: the headers read ahead are bounded whatever the size of an area:
// at most 32 per thread (about 100 bytes each with its to-name: 50 KB for
// 16 threads, 200 KB for 64). The file names to read are held per area
// (about 40 bytes a file): whole for the area whose turn it is and for the
// last area prepared ahead, the areas between them having fewer files than
// the pool has room for headers. The full compile keeps, besides, the
// listing of every area from the build of the area table until the area's
// turn (the names packed, about 10 bytes a message file: 2 MB for 200,000
// messages); the update lists one area at a time. A JAM area is read whole
// as it is prepared (compiler/jamscan.h), keeping only the headers it will
// index (about 100 bytes each). Nothing else grows with the board.
//
// Failures: a message file that cannot be read is a status in its header's
// outcome, as readHeader returns it. Every other failure is the main thread's
// (the container, the area table) and unwinds out of runAreaScan, which
// stops and joins the readers first: they never write anything.
#ifndef QUIL_COMPILER_AREASCAN_H_
#define QUIL_COMPILER_AREASCAN_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dosfile.h"
#include "platform/threads.h"

// One message file of an area to read, by its name as listed (a message of
// a JAM base: by its reference, common/messagebase.h).
struct ScanFile {
  std::string name;
  int16_t messageNumber = 0;  // what the mail index records for it
  bool listedPlain = false;   // the listing found it a plain file (DirEntry::plainFile)
};

// What reading the header of one file gave.
struct HeaderRead {
  platform::FileResult status;  // readHeader's outcome: success, or why the file was not read
  uint16_t attribute = 0;
  std::string toName;    // in code page 437, from the message's charset
  uint32_t nameKey = 0;  // the name key of toName
};

// The files of one area, chosen before the area's turn.
struct ScanArea {
  platform::DosFolder folder;   // open whenever files is not empty and headers is
  std::vector<ScanFile> files;  // in reading order
  // The headers of files when prepare has read them already (a JAM base,
  // read in one pass): one for each file, and none is read again.
  std::vector<HeaderRead> headers;
};

// What a scan does with each area; every call comes on the main thread.
class AreaScan {
 public:
  virtual ~AreaScan() = default;
  // Chooses the files of area r, in order of r, up to as many areas ahead of
  // the area whose turn it is as the pool's room allows. An area of no files
  // leaves files empty (and the folder closed).
  virtual void prepare(size_t r, ScanArea& area) = 0;
  // Area r's turn has come: before its first header.
  virtual void begin(size_t r) = 0;
  // The header of file (of area r), in the order of the area's files.
  virtual void header(size_t r, const ScanFile& file, const HeaderRead& read) = 0;
  // After area r's last header.
  virtual void end(size_t r) = 0;
};

// What a whole compile or update met besides the mail it indexed.
struct ScanOutcome {
  size_t leftOut = 0;   // files numbered beyond what the index holds
  size_t unread = 0;    // files that are there but could not be read
  size_t unlisted = 0;  // folders that are there but could not be listed
};

// How many header readers a scan has, the main thread counted (1: the main
// thread reads each header at its turn, nothing ahead): first at the start,
// growing up to most while the reads wait for the disk, as blocksRead (the
// blocks the process has read from the disk so far) tells.
struct ScanThreads {
  ScanThreads(int fixed) : first(fixed), most(fixed) {}  // that many throughout
  ScanThreads(int first, int most, uint64_t (*blocksRead)() = platform::blocksReadFromDisk)
      : first(first), most(most), blocksRead(blocksRead) {}
  int first;
  int most;
  uint64_t (*blocksRead)() = platform::blocksReadFromDisk;
};

// Runs scan over the areas 0 to count - 1 with the header readers of threads.
void runAreaScan(AreaScan& scan, size_t count, ScanThreads threads);

// The header readers: QUILCOMP_THREADS from the environment when it is a
// decimal number from 1 to 64, that many throughout; otherwise 4 (or the
// number of processors, when fewer) at first, one more after each window of
// 256 headers during which the process read more than 256 blocks of 512
// bytes from the disk (an eighth of the headers or more were not in the page
// cache), up to the number of processors, at most 16.
ScanThreads scanThreadCount();

#endif  // QUIL_COMPILER_AREASCAN_H_
