#include "common/container.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "common/bytes.h"
#include "common/screen.h"
#include "platform/clock.h"
#include "platform/process.h"

namespace {

// Entry order of keys: -1, 0 or 1.
int compareKeys(const IndexKey& a, const IndexKey& b) {
  int la = std::min<int>(a.length, kMaxKeyLength), lb = std::min<int>(b.length, kMaxKeyLength);
  int c = std::memcmp(a.chars, b.chars, size_t(std::min(la, lb)));
  if (c != 0) return c < 0 ? -1 : 1;
  return la < lb ? -1 : la > lb ? 1 : 0;
}

// Header record offsets.
constexpr size_t kFirstFreeAt = 0;
constexpr size_t kFreeCountAt = 4;
constexpr size_t kSpareAt = 8;
constexpr size_t kRecordLengthAt = 12;
static_assert(kRecordLengthAt + 2 == kRecordHeaderLength, "header fields end at byte 14");

// Page and item offsets.
constexpr size_t kCountAt = 0;
constexpr size_t kLeftChildAt = 1;
constexpr size_t kItemRecordAt = 0;
constexpr size_t kItemChildAt = 4;
constexpr size_t kItemKeyLengthAt = 8;
constexpr size_t kItemKeyAt = 9;
static_assert(kItemKeyAt + kMaxKeyLength == kItemLength, "an item is 12 bytes");

uint8_t* itemAt(uint8_t* page, int k) { return page + kPageHeaderLength + kItemLength * size_t(k - 1); }
const uint8_t* itemAt(const uint8_t* page, int k) {
  return page + kPageHeaderLength + kItemLength * size_t(k - 1);
}
int itemCount(const uint8_t* page) { return page[kCountAt]; }
// The child after item k; k = 0 is the left child.
int32_t childAfter(const uint8_t* page, int k) {
  return k == 0 ? getI32(page + kLeftChildAt) : getI32(itemAt(page, k) + kItemChildAt);
}

// ---- Fatal path ----

// Writes the report on the screen and appends it to the error report file.
void writeFatalReport(Container& container, int error, std::string_view path, int32_t record,
                      std::string_view reason) {
  std::string first = "Fatal error " + std::to_string(error) + " in the index files: " + std::string(reason);
  std::string second;
  if (!path.empty()) {
    second = "File: " + std::string(path);
    if (record >= 0) second += "  Record: " + std::to_string(record);
  }
  container.screen.line(first);
  if (!second.empty()) container.screen.line(second);

  platform::DateTimeFields t = container.clock.localTime();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u ", unsigned(t.year) % 10000,
                unsigned(t.month) % 100, unsigned(t.day) % 100, unsigned(t.hour) % 100,
                unsigned(t.minute) % 100, unsigned(t.second) % 100);
  std::string block = stamp + first + "\r\n";
  if (!second.empty()) block += second + "\r\n";
  block += "\r\n";
  platform::DosFile report;
  if (!report.openAppend(container.disk, kErrorReportFile).ok() &&
      !report.create(container.disk, kErrorReportFile).ok())
    return;
  // A report that cannot be written is not a second error.
  (void)report.write(block.data(), block.size());
  (void)report.close();
}

[[noreturn]] void fileFatal(int error, const RecordFile& file, int32_t record, std::string_view reason) {
  containerFatal(*file.container, error, file.path, record, reason);
}

const char* dosReason(int error) {
  switch (error) {
    case platform::kDiskReadError:
      return "a record was read short";
    case platform::kDiskWriteError:
      return "a record was written short";
    default:
      return "the file operation failed";
  }
}

// The fatal path for a failed file call: its DOS error, with the reason
// that error gives.
[[noreturn]] void fileFatal(platform::FileResult failure, const RecordFile& file, int32_t record) {
  fileFatal(failure.code(), file, record, dosReason(failure.code()));
}

// ---- Record I/O ----

void seekRecord(RecordFile& file, int32_t n) {
  if (platform::FileResult r = file.file.seek(uint64_t(n) * file.recordLength); !r.ok())
    fileFatal(r, file, n);
}

void dropReadBlocks(RecordFile& file) {
  file.readBlocks.clear();
  file.readBlocks.shrink_to_fit();
  file.readOrder.clear();
}

// Writes that the guard has already seen: drops the blocks read ahead, so
// that a read never sees an older content.
void writeGuarded(RecordFile& file, int32_t n, const uint8_t* data, size_t length) {
  if (file.readOnly) fileFatal(platform::kAccessDenied, file, n, "the file is open for reading only");
  if (!file.readOrder.empty()) dropReadBlocks(file);
  if (platform::FileResult r = file.file.writeAt(uint64_t(n) * file.recordLength, data, length); !r.ok())
    fileFatal(r, file, n);
}

// Every other write goes through here: the guard first.
void writeAt(RecordFile& file, int32_t n, const uint8_t* data, size_t length) {
  if (file.guard != nullptr) {
    const RecordRange range{n, length, data};
    file.guard(file, &range, 1);
  }
  writeGuarded(file, n, data, length);
}

void readDirect(RecordFile& file, int32_t n, uint8_t* data, size_t length) {
  seekRecord(file, n);
  if (platform::FileResult r = file.file.readExact(data, length); !r.ok()) fileFatal(r, file, n);
}

// Reads the first length bytes of record n through the blocks read ahead:
// whole records, about 64 KiB a block, at most kReadBlocksPerFile blocks a
// file, the oldest dropped first.
void readAt(RecordFile& file, int32_t n, uint8_t* data, size_t length) {
  size_t recordLength = file.recordLength;
  size_t perBlock = std::max<size_t>(1, kReadBlockBytes / recordLength);
  size_t block = size_t(n) / perBlock;
  if (block >= file.readBlocks.size()) file.readBlocks.resize(block + 1);
  if (file.readBlocks[block].empty()) {
    if (file.readOrder.size() >= kReadBlocksPerFile) {
      std::vector<uint8_t>().swap(file.readBlocks[file.readOrder.front()]);
      file.readOrder.pop_front();
    }
    std::vector<uint8_t>& bytes = file.readBlocks[block];
    bytes.resize(perBlock * recordLength);
    size_t got = 0;
    if (platform::FileResult r = file.file.seek(uint64_t(block) * perBlock * recordLength); !r.ok())
      fileFatal(r, file, n);
    if (platform::FileResult r = file.file.read(bytes.data(), bytes.size(), &got); !r.ok())
      fileFatal(r, file, n);
    if (got == 0) fileFatal(platform::kDiskReadError, file, n);
    bytes.resize(got);
    file.readOrder.push_back(uint32_t(block));
  }
  const std::vector<uint8_t>& bytes = file.readBlocks[block];
  size_t offset = (size_t(n) - block * perBlock) * recordLength;
  if (offset + length > bytes.size()) fileFatal(platform::kDiskReadError, file, n);
  std::memcpy(data, bytes.data() + offset, length);
}

constexpr size_t kAppendBuffer = 64 * 1024;

}  // namespace

bool readAheadBytes(const RecordFile& file, int32_t n, size_t length, uint8_t* out) {
  const size_t perBlock = std::max<size_t>(1, kReadBlockBytes / file.recordLength);
  const size_t block = size_t(n) / perBlock;
  if (n < 0 || length > file.recordLength || block >= file.readBlocks.size()) return false;
  const std::vector<uint8_t>& bytes = file.readBlocks[block];
  const size_t offset = (size_t(n) - block * perBlock) * file.recordLength;
  if (offset + length > bytes.size()) return false;
  std::memcpy(out, bytes.data() + offset, length);
  return true;
}

namespace {

void flushPending(RecordFile& file) {
  if (file.pending.empty()) return;
  writeAt(file, file.pendingFirst, file.pending.data(), file.pending.size());
  file.pending.clear();
}

void writeRecordFileHeader(RecordFile& file) {
  std::vector<uint8_t>& header = file.container->header;
  header.assign(file.recordLength, 0);
  putI32(header.data() + kFirstFreeAt, file.firstFree);
  putI32(header.data() + kFreeCountAt, file.freeCount);
  putI32(header.data() + kSpareAt, file.spare);
  putU16(header.data() + kRecordLengthAt, file.recordLength);
  writeAt(file, 0, header.data(), file.recordLength);
}

void resetRecordFile(RecordFile& file) {
  file.isOpen = false;
  file.guard = nullptr;
  file.readOnly = false;
  dropReadBlocks(file);
  file.pending.clear();
  file.pending.shrink_to_fit();
  file.pendingFirst = 0;
  file.firstFree = -1;
  file.freeCount = 0;
  file.spare = 0;
  file.nextRecord = 1;
}

// Opens (for how) or creates the file and leaves the values of a fresh
// header on the disk of container. Fails with the DOS error; the callers
// report it themselves.
platform::FileResult startFile(Container& container, RecordFile& file, std::string_view path,
                               uint16_t recordLength, bool create, OpenFor how = OpenFor::kReadWrite) {
  // The program's own files: read, like written, never through a link.
  const auto access =
      how == OpenFor::kRead ? platform::DosFile::Access::kReadOwn : platform::DosFile::Access::kReadWrite;
  platform::FileResult e =
      create ? file.file.create(container.disk, path) : file.file.open(container.disk, path, access);
  if (!e.ok()) return e;
  resetRecordFile(file);
  file.readOnly = how == OpenFor::kRead;
  file.path = std::string(path);
  file.recordLength = recordLength;
  file.isOpen = true;
  return {};
}

void readRecordFileHeader(RecordFile& file, uint16_t expectedLength) {
  uint8_t header[kRecordHeaderLength];
  readDirect(file, 0, header, sizeof header);
  uint16_t length = getU16(header + kRecordLengthAt);
  if (length != expectedLength) {
    char reason[80];
    std::snprintf(reason, sizeof reason, "the header gives record length %u, not %u", unsigned(length),
                  unsigned(expectedLength));
    fileFatal(kContainerInvalidData, file, 0, reason);
  }
  file.firstFree = getI32(header + kFirstFreeAt);
  file.freeCount = getI32(header + kFreeCountAt);
  file.spare = getI32(header + kSpareAt);
  uint64_t size = 0;
  if (platform::FileResult r = file.file.size(&size); !r.ok()) fileFatal(r, file, -1);
  uint64_t records = size / expectedLength;
  if (records == 0) fileFatal(platform::kDiskReadError, file, 0);
  if (records > uint64_t(INT32_MAX)) fileFatal(kContainerInvalidData, file, -1, "the file is too large");
  file.nextRecord = int32_t(records);
}

// The number of the record an append takes: the head of the free chain,
// else the next number. Nothing is written.
int32_t takeRecordNumber(RecordFile& file) {
  if (file.firstFree == -1) return file.nextRecord++;
  int32_t n = file.firstFree;
  if (n < 1 || n >= file.nextRecord)
    fileFatal(kContainerInvalidData, file, n, "the free chain leaves the file");
  if (file.freeCount <= 0)
    fileFatal(kContainerInvalidData, file, n, "the free chain is longer than its count");
  flushPending(file);
  uint8_t link[4];
  readAt(file, n, link, sizeof link);
  file.firstFree = getI32(link);
  --file.freeCount;
  return n;
}

// ---- Page cache ----

struct PageBuffer {
  uint8_t bytes[kMaxPageLength];
  bool changed;
  KeyIndex* owner;  // nullptr: free
  int32_t page;
  uint32_t older, newer;  // list of use
};
static_assert(sizeof(PageBuffer) <= 224, "the bound stated in the header");

constexpr uint32_t kNoBuffer = UINT32_MAX;
constexpr size_t kChunkShift = 10;
constexpr size_t kChunkBuffers = size_t(1) << kChunkShift;

}  // namespace

struct PageCache {
  std::vector<PageBuffer*> chunks;
  size_t count = 0;  // buffers allocated
  size_t limit = kPageCacheBuffers;
  uint32_t oldest = kNoBuffer, newest = kNoBuffer;

  ~PageCache() {
    for (PageBuffer* chunk : chunks) delete[] chunk;
  }
  PageBuffer& at(uint32_t b) { return chunks[b >> kChunkShift][b & (kChunkBuffers - 1)]; }

  void unlink(uint32_t b) {
    PageBuffer& buf = at(b);
    if (buf.older != kNoBuffer)
      at(buf.older).newer = buf.newer;
    else
      oldest = buf.newer;
    if (buf.newer != kNoBuffer)
      at(buf.newer).older = buf.older;
    else
      newest = buf.older;
  }

  void linkNewest(uint32_t b) {
    PageBuffer& buf = at(b);
    buf.older = newest;
    buf.newer = kNoBuffer;
    if (newest != kNoBuffer)
      at(newest).newer = b;
    else
      oldest = b;
    newest = b;
  }

  void linkOldest(uint32_t b) {
    PageBuffer& buf = at(b);
    buf.newer = oldest;
    buf.older = kNoBuffer;
    if (oldest != kNoBuffer)
      at(oldest).older = b;
    else
      newest = b;
    oldest = b;
  }

  void touch(uint32_t b) {
    if (newest == b) return;
    unlink(b);
    linkNewest(b);
  }
};

namespace {

PageCache& cacheOf(const KeyIndex& index) { return *index.records.container->cache; }

void writePage(KeyIndex& index, PageBuffer& buf) {
  writeAt(index.records, buf.page, buf.bytes, index.records.recordLength);
  buf.changed = false;
}

// Detaches a buffer from its page, writing it back first when changed.
void releaseBuffer(PageCache& cache, uint32_t b, bool writeBack) {
  PageBuffer& buf = cache.at(b);
  if (buf.owner == nullptr) return;
  if (writeBack && buf.changed) writePage(*buf.owner, buf);
  buf.owner->cachedPage[size_t(buf.page)] = 0;
  buf.owner = nullptr;
  buf.changed = false;
}

// A buffer for a new page image: a free one, a newly allocated one while the
// cache is below its bound, else the least recently used, written back when
// changed. It becomes the most recently used.
uint32_t takeBuffer(Container& container) {
  PageCache& cache = *container.cache;
  uint32_t b;
  if (cache.oldest != kNoBuffer && cache.at(cache.oldest).owner == nullptr) {
    b = cache.oldest;
  } else if (cache.count < cache.limit) {
    if ((cache.count & (kChunkBuffers - 1)) == 0) {
      PageBuffer* chunk = new (std::nothrow) PageBuffer[kChunkBuffers];
      if (chunk == nullptr)
        containerFatal(container, kContainerOutOfMemory, {}, -1, "no memory for the page cache");
      cache.chunks.push_back(chunk);
    }
    b = uint32_t(cache.count++);
    PageBuffer& buf = cache.at(b);
    buf.owner = nullptr;
    buf.changed = false;
    cache.linkNewest(b);
  } else {
    b = cache.oldest;
    releaseBuffer(cache, b, true);
  }
  cache.touch(b);
  return b;
}

void attach(KeyIndex& index, uint32_t b, int32_t page) {
  PageBuffer& buf = cacheOf(index).at(b);
  buf.owner = &index;
  buf.page = page;
  buf.changed = false;
  if (index.cachedPage.size() <= size_t(page)) index.cachedPage.resize(size_t(page) + 1, 0);
  index.cachedPage[size_t(page)] = b + 1;
}

int32_t pageCount(const KeyIndex& index) { return index.records.nextRecord - 1; }

// Checks a page read from disk before anything uses it.
void checkPage(KeyIndex& index, int32_t page, const uint8_t* bytes) {
  int count = itemCount(bytes);
  if (count > kMaxPageItems)
    fileFatal(kContainerInvalidData, index.records, page, "a page holds more than 16 items");
  int32_t pages = pageCount(index);
  for (int k = 0; k <= count; ++k) {
    int32_t child = childAfter(bytes, k);
    if (child < 0 || child > pages)
      fileFatal(kContainerInvalidData, index.records, page, "a child page lies beyond the end of the file");
    if (k > 0 && itemAt(bytes, k)[kItemKeyLengthAt] > index.keyLength) {
      fileFatal(kContainerInvalidData, index.records, page, "a key is longer than the key length");
    }
  }
}

// The image of page P of index, through the cache.
uint8_t* fetchPage(KeyIndex& index, int32_t page) {
  PageCache& cache = cacheOf(index);
  if (page < 1 || page > pageCount(index)) {
    fileFatal(kContainerInvalidData, index.records, page, "a page number lies beyond the end of the file");
  }
  if (size_t(page) < index.cachedPage.size() && index.cachedPage[size_t(page)] != 0) {
    uint32_t b = index.cachedPage[size_t(page)] - 1;
    cache.touch(b);
    return cache.at(b).bytes;
  }
  uint32_t b = takeBuffer(*index.records.container);
  PageBuffer& buf = cache.at(b);
  readAt(index.records, page, buf.bytes, index.records.recordLength);
  checkPage(index, page, buf.bytes);
  attach(index, b, page);
  return buf.bytes;
}

void markChanged(KeyIndex& index, int32_t page) {
  cacheOf(index).at(index.cachedPage[size_t(page)] - 1).changed = true;
}

// A new, zero-filled page of index; its number is taken as an append takes
// one, and nothing is written until the buffer is reused or the index closed.
int32_t newPage(KeyIndex& index, uint8_t** bytes) {
  uint32_t b = takeBuffer(*index.records.container);
  int32_t page = takeRecordNumber(index.records);
  // A cached page is in use: a free chain that names it is damaged, and
  // handing it out would leave two buffers for one page.
  if (size_t(page) < index.cachedPage.size() && index.cachedPage[size_t(page)] != 0)
    fileFatal(kContainerInvalidData, index.records, page, "the free chain leads to a page in use");
  PageBuffer& buf = cacheOf(index).at(b);
  std::memset(buf.bytes, 0, sizeof buf.bytes);
  attach(index, b, page);
  *bytes = buf.bytes;
  return page;
}

// Drops every cached page of index; with writeBack the changed ones are
// written first, in page order, consecutive pages in one write (at most
// 1 MiB). With a guard they are all gathered and shown to it at once (a
// journal keeps what they replace); without one (a new index of a full
// compile) each run is written as soon as it is complete, so that the close
// takes no memory beyond one run.
void dropPages(KeyIndex& index, bool writeBack) {
  struct Run {
    int32_t first;
    std::vector<uint8_t> bytes;
  };
  std::vector<Run> runs;
  PageCache& cache = cacheOf(index);
  const bool gather = index.records.guard != nullptr;
  size_t length = index.records.recordLength;
  for (size_t page = 1; page < index.cachedPage.size(); ++page) {
    if (index.cachedPage[page] == 0) continue;
    uint32_t b = index.cachedPage[page] - 1;
    PageBuffer& buf = cache.at(b);
    if (writeBack && buf.changed) {
      if (runs.empty() || int32_t(page) != runs.back().first + int32_t(runs.back().bytes.size() / length) ||
          runs.back().bytes.size() >= (1u << 20)) {
        if (!gather && !runs.empty()) {
          writeGuarded(index.records, runs.back().first, runs.back().bytes.data(), runs.back().bytes.size());
          runs.back().first = int32_t(page);
          runs.back().bytes.clear();
        } else {
          runs.push_back({int32_t(page), {}});
        }
      }
      runs.back().bytes.insert(runs.back().bytes.end(), buf.bytes, buf.bytes + length);
    }
    buf.owner = nullptr;
    buf.changed = false;
    cache.unlink(b);
    cache.linkOldest(b);  // free buffers are reused first
  }
  index.cachedPage.clear();
  index.cachedPage.shrink_to_fit();
  if (runs.empty()) return;
  if (gather) {
    std::vector<RecordRange> ranges;
    for (const Run& run : runs) ranges.push_back({run.first, run.bytes.size(), run.bytes.data()});
    index.records.guard(index.records, ranges.data(), ranges.size());
  }
  for (const Run& run : runs) writeGuarded(index.records, run.first, run.bytes.data(), run.bytes.size());
}

// ---- Keys and entries ----

IndexKey cutKey(const IndexKey& key, int keyLength) {
  IndexKey k = key;
  if (k.length > keyLength) k.length = uint8_t(keyLength);
  for (int i = k.length; i < kMaxKeyLength; ++i) k.chars[i] = 0;
  return k;
}

// Entry order of (key, record) against an item; with withRecord false only
// the keys count.
int compareWithItem(const IndexKey& key, int32_t record, const uint8_t* item, bool withRecord) {
  int itemLength = item[kItemKeyLengthAt];
  int common = std::min<int>(key.length, itemLength);
  for (int i = 0; i < common; ++i) {
    uint8_t c = item[kItemKeyAt + i];
    if (key.chars[i] != c) return key.chars[i] < c ? -1 : 1;
  }
  if (key.length != itemLength) return key.length < itemLength ? -1 : 1;
  if (!withRecord) return 0;
  int32_t itemRecord = getI32(item + kItemRecordAt);
  return record < itemRecord ? -1 : record > itemRecord ? 1 : 0;
}

struct SearchResult {
  int high;    // H: the position after which (key, record) belongs
  bool equal;  // an item compared equal; it is item high + 1
};

// The binary search of a page.
SearchResult searchPage(const uint8_t* page, const IndexKey& key, int32_t record, bool withRecord) {
  int low = 1, high = itemCount(page);
  while (low <= high) {
    int mid = (low + high) / 2;
    int c = compareWithItem(key, record, itemAt(page, mid), withRecord);
    if (c <= 0) high = mid - 1;
    if (c >= 0) low = mid + 1;
  }
  return {high, low - high > 1};
}

void putItem(uint8_t* item, int32_t record, int32_t child, const IndexKey& key) {
  putI32(item + kItemRecordAt, record);
  putI32(item + kItemChildAt, child);
  item[kItemKeyLengthAt] = key.length;
  std::memcpy(item + kItemKeyAt, key.chars, kMaxKeyLength);
}

IndexKey keyOfItem(const uint8_t* item) {
  IndexKey k;
  k.length = item[kItemKeyLengthAt];
  std::memcpy(k.chars, item + kItemKeyAt, size_t(k.length));
  return k;
}

// The deepest tree of order 8 that pages pages can hold: depth d needs at
// least 1 + (9^(d-1) - 1) / 4 pages (a root of one item, every other page
// of 8).
int deepestTree(int32_t pages) {
  if (pages < 1) return 0;
  int depth = 1;
  uint64_t power = 1;  // 9^(depth-1)
  while (1 + (power * 9 - 1) / 4 <= uint64_t(pages)) {
    power *= 9;
    ++depth;
  }
  return depth;
}

// Adds a step to the cursor; a path longer than the file can hold means a
// cycle of child pointers.
void pushStep(KeyIndex& index, int32_t page) {
  if (int(index.cursor.size()) >= index.maxDepth) {
    index.maxDepth = deepestTree(pageCount(index));
    if (int(index.cursor.size()) >= index.maxDepth) {
      fileFatal(kContainerInvalidData, index.records, page, "the tree is deeper than the file can hold");
    }
  }
  index.cursor.push_back({page, 0});
}

void checkKeyLength(Container& container, int keyLength, std::string_view path) {
  if (keyLength < 0 || keyLength > kMaxKeyLength) {
    containerFatal(container, kContainerBadArgument, path, -1, "a key length above 3");
  }
}

// The index's pages go on container's cache from here on.
void setUpIndex(Container& container, KeyIndex& index, int keyLength, bool duplicatesAllowed) {
  if (!index.cachedPage.empty()) dropPages(index, false);  // left by an index that was never closed
  index.records.container = &container;
  index.keyLength = keyLength;
  index.duplicatesAllowed = duplicatesAllowed;
  index.cursor.clear();
  index.cachedPage.clear();
  index.maxDepth = 0;
}

}  // namespace

bool operator==(const IndexKey& a, const IndexKey& b) { return compareKeys(a, b) == 0; }

KeyIndex::~KeyIndex() {
  // Pages of an index that goes away unclosed are dropped, never written.
  if (!cachedPage.empty()) dropPages(*this, false);
}

namespace {

// Indexes still open on the cache keep none of its buffers.
void detachIndexes(PageCache& cache) {
  for (uint32_t b = 0; b < cache.count; ++b) {
    PageBuffer& buf = cache.at(b);
    if (buf.owner != nullptr) {
      buf.owner->cachedPage.clear();
      buf.owner = nullptr;
    }
  }
}

}  // namespace

Container::Container(Screen& screen, platform::Clock& clock, platform::DosDisk& disk, size_t cacheBuffers)
    : screen(screen), clock(clock), disk(disk) {
  startContainer(*this, cacheBuffers);
}

Container::~Container() { detachIndexes(*cache); }

void startContainer(Container& container, size_t cacheBuffers) {
  if (container.cache != nullptr) detachIndexes(*container.cache);
  container.cache = std::make_unique<PageCache>();
  container.cache->limit = std::clamp<size_t>(cacheBuffers, 3, kPageCacheBuffers);
  container.hook = nullptr;
  container.fatalExitCode = 0;
  container.stopping = false;
}

void registerFatalErrorHook(Container& container, FatalErrorHook hook) { container.hook = std::move(hook); }
void setFatalExitCode(Container& container, int code) { container.fatalExitCode = code; }

void containerFatal(Container& container, int error, std::string_view path, int32_t record,
                    std::string_view reason) {
  writeFatalReport(container, error, path, record, reason);
  if (!container.stopping) {
    container.stopping = true;
    if (container.hook != nullptr) container.hook();
  }
  platform::endRun(container.fatalExitCode == kFatalExitErrorNumber ? error : container.fatalExitCode);
}

platform::FileResult createRecordFile(Container& container, RecordFile& file, std::string_view path,
                                      uint16_t recordLength) {
  if (recordLength < kRecordHeaderLength)
    containerFatal(container, kContainerBadArgument, path, -1, "a record length below 14");
  if (platform::FileResult e = startFile(container, file, path, recordLength, true); !e.ok()) return e;
  file.container = &container;
  writeRecordFileHeader(file);
  return {};
}

platform::FileResult openRecordFile(Container& container, RecordFile& file, std::string_view path,
                                    uint16_t recordLength, OpenFor how) {
  if (recordLength < kRecordHeaderLength)
    containerFatal(container, kContainerBadArgument, path, -1, "a record length below 14");
  if (platform::FileResult e = startFile(container, file, path, recordLength, false, how); !e.ok()) return e;
  file.container = &container;
  readRecordFileHeader(file, recordLength);
  return {};
}

int32_t appendRecord(RecordFile& file, const uint8_t* record) {
  if (file.readOnly)
    fileFatal(platform::kAccessDenied, file, file.nextRecord, "the file is open for reading only");
  size_t length = file.recordLength;
  if (file.firstFree != -1) {
    int32_t n = takeRecordNumber(file);
    writeAt(file, n, record, length);
    return n;
  }
  if (!file.pending.empty() && file.pending.size() + length > kAppendBuffer) flushPending(file);
  if (file.pending.empty()) {
    file.pending.reserve(kAppendBuffer);
    file.pendingFirst = file.nextRecord;
  }
  file.pending.insert(file.pending.end(), record, record + length);
  return file.nextRecord++;
}

void readRecord(RecordFile& file, int32_t n, uint8_t* record) {
  if (n < 1 || n >= file.nextRecord) {
    fileFatal(kContainerInvalidData, file, n, "a record number lies beyond the end of the file");
  }
  size_t length = file.recordLength;
  if (!file.pending.empty() && n >= file.pendingFirst) {
    std::memcpy(record, file.pending.data() + size_t(n - file.pendingFirst) * length, length);
    return;
  }
  readAt(file, n, record, length);
}

void closeRecordFile(RecordFile& file) {
  if (!file.isOpen) return;
  file.isOpen = false;  // a failure below must not bring the hook back here
  if (!file.readOnly) {
    flushPending(file);
    writeRecordFileHeader(file);
  }
  if (platform::FileResult r = file.file.close(); !r.ok()) fileFatal(r, file, -1);
  resetRecordFile(file);
}

void abandonRecordFile(RecordFile& file) {
  // A close that failed part-way (its fatal error calls the hook that comes
  // here) has marked the file closed but still holds it.
  if (!file.isOpen && !file.file.isOpen()) return;
  (void)file.file.close();  // nothing was to be written: a failed close loses nothing
  resetRecordFile(file);
}

void createKeyIndex(Container& container, KeyIndex& index, std::string_view path, int keyLength,
                    bool duplicatesAllowed) {
  checkKeyLength(container, keyLength, path);
  if (platform::FileResult r =
          startFile(container, index.records, path, uint16_t(pageLength(keyLength)), true);
      !r.ok()) {
    containerFatal(container, r.code(), path, -1, "the key index cannot be created");
  }
  setUpIndex(container, index, keyLength, duplicatesAllowed);
  writeRecordFileHeader(index.records);
}

platform::FileResult openKeyIndex(Container& container, KeyIndex& index, std::string_view path, int keyLength,
                                  bool duplicatesAllowed, OpenFor how) {
  checkKeyLength(container, keyLength, path);
  if (platform::FileResult e =
          startFile(container, index.records, path, uint16_t(pageLength(keyLength)), false, how);
      !e.ok()) {
    return e;
  }
  setUpIndex(container, index, keyLength, duplicatesAllowed);
  readRecordFileHeader(index.records, uint16_t(pageLength(keyLength)));
  int32_t root = index.records.spare;
  if (root < 0 || root > pageCount(index)) {
    fileFatal(kContainerInvalidData, index.records, root, "the root page lies beyond the end of the file");
  }
  return {};
}

bool insertKey(KeyIndex& index, int32_t recordNumber, const IndexKey& keyIn) {
  IndexKey key = cutKey(keyIn, index.keyLength);
  bool withRecord = index.duplicatesAllowed;
  std::vector<CursorStep>& path = index.cursor;  // the descent, cleared at the end
  path.clear();

  // Descend to the leaf, noting in each page the position H after which the
  // new entry belongs.
  int32_t page = index.records.spare;
  while (page != 0) {
    pushStep(index, page);
    const uint8_t* bytes = fetchPage(index, page);
    SearchResult r = searchPage(bytes, key, recordNumber, withRecord);
    if (r.equal) {
      path.clear();
      return false;
    }
    path.back().position = r.high;
    page = childAfter(bytes, r.high);
  }

  // Carry the item up, splitting full pages.
  uint8_t carried[kItemLength];
  putItem(carried, recordNumber, 0, key);
  bool carrying = true;
  for (size_t level = path.size(); carrying && level-- > 0;) {
    int32_t p = path[level].page;
    int h = path[level].position;
    uint8_t* bytes = fetchPage(index, p);
    int count = itemCount(bytes);
    if (count < kMaxPageItems) {
      std::memmove(itemAt(bytes, h + 2), itemAt(bytes, h + 1), kItemLength * size_t(count - h));
      std::memcpy(itemAt(bytes, h + 1), carried, kItemLength);
      bytes[kCountAt] = uint8_t(count + 1);
      markChanged(index, p);
      carrying = false;
      break;
    }
    // Split: the 17 items in order, the 9th goes up, 8 stay, 8 move to N.
    uint8_t all[(kMaxPageItems + 1) * kItemLength];
    std::memcpy(all, itemAt(bytes, 1), kItemLength * size_t(h));
    std::memcpy(all + kItemLength * size_t(h), carried, kItemLength);
    std::memcpy(all + kItemLength * size_t(h + 1), itemAt(bytes, h + 1),
                kItemLength * size_t(kMaxPageItems - h));
    uint8_t* fresh = nullptr;
    int32_t n = newPage(index, &fresh);  // never takes P's buffer: P is the newest
    std::memcpy(itemAt(bytes, 1), all, kItemLength * kMinPageItems);
    bytes[kCountAt] = kMinPageItems;
    const uint8_t* middle = all + kItemLength * kMinPageItems;
    std::memcpy(itemAt(fresh, 1), middle + kItemLength, kItemLength * kMinPageItems);
    fresh[kCountAt] = kMinPageItems;
    std::memcpy(fresh + kLeftChildAt, middle + kItemChildAt, 4);
    std::memcpy(carried, middle, kItemLength);
    putI32(carried + kItemChildAt, n);
    markChanged(index, n);
    markChanged(index, p);
  }
  if (carrying) {
    uint8_t* root = nullptr;
    int32_t r = newPage(index, &root);
    root[kCountAt] = 1;
    putI32(root + kLeftChildAt, index.records.spare);
    std::memcpy(itemAt(root, 1), carried, kItemLength);
    markChanged(index, r);  // a new root must reach the disk like any page
    index.records.spare = r;
  }
  path.clear();
  return true;
}

bool advanceKey(KeyIndex& index, int32_t& recordNumber, IndexKey& key) {
  int32_t page;
  if (index.cursor.empty()) {
    page = index.records.spare;
  } else {
    const CursorStep& last = index.cursor.back();
    page = childAfter(fetchPage(index, last.page), last.position);
  }
  while (page != 0) {
    pushStep(index, page);
    page = childAfter(fetchPage(index, page), 0);
  }
  if (index.cursor.empty()) return false;
  const uint8_t* bytes = fetchPage(index, index.cursor.back().page);
  while (index.cursor.size() > 1 && index.cursor.back().position >= itemCount(bytes)) {
    index.cursor.pop_back();
    bytes = fetchPage(index, index.cursor.back().page);
  }
  CursorStep& last = index.cursor.back();
  if (last.position < itemCount(bytes)) {
    ++last.position;
    const uint8_t* item = itemAt(bytes, last.position);
    recordNumber = getI32(item + kItemRecordAt);
    key = keyOfItem(item);
    return true;
  }
  index.cursor.clear();
  return false;
}

bool lookupKey(KeyIndex& index, const IndexKey& keyIn, int32_t& recordNumber) {
  IndexKey key = cutKey(keyIn, index.keyLength);
  index.cursor.clear();
  int32_t page = index.records.spare;
  while (page != 0) {
    pushStep(index, page);
    const uint8_t* bytes = fetchPage(index, page);
    SearchResult r = searchPage(bytes, key, 0, index.duplicatesAllowed);
    if (r.equal && !index.duplicatesAllowed) {
      index.cursor.back().position = r.high + 1;
      recordNumber = getI32(itemAt(bytes, r.high + 1) + kItemRecordAt);
      return true;
    }
    index.cursor.back().position = r.high;
    page = childAfter(bytes, r.high);
  }
  while (index.cursor.size() > 1 && index.cursor.back().position == 0) index.cursor.pop_back();
  if (index.cursor.size() == 1 && index.cursor.back().position == 0) index.cursor.clear();
  IndexKey found;
  int32_t record = 0;
  if (!advanceKey(index, record, found) || !(found == key)) return false;
  recordNumber = record;
  return true;
}

void closeKeyIndex(KeyIndex& index) {
  if (!index.records.isOpen) return;
  index.records.isOpen = false;  // a failure below must not bring the hook back here
  dropPages(index, true);
  index.records.isOpen = true;
  index.cursor.clear();
  closeRecordFile(index.records);
}

void abandonKeyIndex(KeyIndex& index) {
  if (!index.records.isOpen && !index.records.file.isOpen()) return;
  dropPages(index, false);
  index.cursor.clear();
  abandonRecordFile(index.records);
}
