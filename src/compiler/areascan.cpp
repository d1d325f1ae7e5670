#include "compiler/areascan.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string_view>
#include <thread>

#include "common/charset.h"
#include "common/msgfile.h"
#include "common/namekey.h"
#include "common/number.h"
#include "platform/process.h"
#include "platform/threads.h"

namespace {

constexpr int kMaxThreads = 64;
constexpr int kDefaultMaxThreads = 16;
constexpr size_t kSlotsPerThread = 32;
// By default the scan starts with this many header readers (the most that
// pay on a warm cache: beyond them the threads contend in the kernel for the
// file table at every open and close) and adds one after every window of
// kWindowHeaders headers during which the process read more than
// kDiskBlocksPerWindow blocks from the disk: an eighth of the headers or more
// came from the disk, whose reads overlap (a header is one block of 4 KiB,
// eight of 512 bytes). A busy machine that merely slows the reads down adds
// none.
constexpr int kDefaultFirstThreads = 4;
constexpr uint64_t kWindowHeaders = 256;
constexpr uint64_t kDiskBlocksPerWindow = 256;

// Set once the program has begun to end: no reader starts another file.
// Global, not the run's: the termination signal's clean-up sets it, and a
// signal handler reaches nothing that a run owns.
std::atomic<bool> readersStopped{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void stopReaders() { readersStopped.store(true); }

// Reads the header of one file into read, with its outcome.
void readInto(const platform::DosFolder& folder, const ScanFile& file, MessageRecord& scratch,
              HeaderRead& read) {
  read.status = readHeader(folder, file.name, scratch, file.listedPlain);
  if (!read.status.ok()) return;
  read.attribute = scratch.attribute;
  // A to-name written in another charset is keyed as the board keeps names.
  read.toName = keyedName(scratch.toName, [&] { return messageFileCharset(folder, file.name); });
  read.nameKey = nameKey(read.toName);
}

// A ring of header slots, filled by the main thread with files to read in
// scan order and emptied by it in the same order. Workers and the main
// thread alike claim the oldest unclaimed slot, so the main thread reads the
// file it wants next itself when no worker has got to it.
//
// A slot between taken_ and submitted_ belongs to whoever claimed it (or to
// the main thread while unclaimed); the counters and done flags change only
// under mutex_, which hands the slot's contents from one thread to the other.
class HeaderPool {
 public:
  explicit HeaderPool(ScanThreads threads)
      : slots_(threads.most <= 1 ? 1 : kSlotsPerThread * size_t(threads.most)),
        readers_(std::clamp(threads.first, 1, std::max(threads.most, 1))),
        mostReaders_(std::max(threads.most, 1)),
        blocksRead_(threads.blocksRead),
        windowBlocks_(readers_ < mostReaders_ ? blocksRead_() : 0) {
    platform::addExitCleanup(stopReaders);
  }

  ~HeaderPool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    work_.notify_all();
    for (std::thread& t : workers_) t.join();
  }

  // Free slots, as the main thread sees them.
  size_t room() const { return slots_.size() - size_t(queued_ - taken_); }

  // Queues a file (folder and file must stay until its header is taken);
  // the workers see it after the next publish.
  void submit(const platform::DosFolder& folder, const ScanFile& file) {
    Slot& s = slots_[queued_ % slots_.size()];
    s.folder = &folder;
    s.file = &file;
    ++queued_;
  }

  // Hands the files queued since the last publish to the workers. The
  // workers start with the first files, so that a scan that reads no header
  // (an update with nothing new) starts no thread.
  void publish() {
    int wake = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      wake = std::min<int>(idle_, int(queued_ - submitted_));
      submitted_ = queued_;
    }
    if (wake == 1) work_.notify_one();
    if (wake > 1) work_.notify_all();
    startWorkers();
  }

  // The header of the oldest file queued and not yet taken; valid until
  // the next submit. While a worker reads that file, the main thread reads
  // the oldest file that nobody has claimed yet, and sleeps only when there
  // is none: a wait costs two switches of thread, as much as a read from a
  // warm cache.
  const HeaderRead& take() {
    Slot& s = slots_[taken_ % slots_.size()];
    std::unique_lock<std::mutex> lock(mutex_);
    while (!s.done) {
      if (claimed_ < submitted_) {
        Slot& next = slots_[claimed_++ % slots_.size()];
        lock.unlock();
        readInto(*next.folder, *next.file, scratch_, next.read);
        lock.lock();
        next.done = true;
      } else {
        mainWaiting_ = true;
        done_.wait(lock, [&s] { return s.done; });
        mainWaiting_ = false;
      }
    }
    s.done = false;
    ++taken_;
    lock.unlock();
    if (readers_ < mostReaders_ && taken_ % kWindowHeaders == 0) addReaderWhileReadsWaitForTheDisk();
    return s.read;
  }

 private:
  struct Slot {
    const platform::DosFolder* folder = nullptr;
    const ScanFile* file = nullptr;
    bool done = false;
    HeaderRead read;
  };

  // A thread that the host refuses leaves its share to the others and to
  // the main thread, which reads whatever no worker has claimed.
  void startWorkers() {
    for (; started_ < readers_ - 1; ++started_) {
      std::thread worker = platform::startWorker([this] { work(); });
      if (worker.joinable()) workers_.push_back(std::move(worker));
    }
  }

  // At the end of each window of headers: one reader more when the process
  // read enough from the disk meanwhile.
  void addReaderWhileReadsWaitForTheDisk() {
    const uint64_t blocks = blocksRead_();
    if (blocks - windowBlocks_ > kDiskBlocksPerWindow) {
      ++readers_;
      startWorkers();
    }
    windowBlocks_ = blocks;
  }

  void work() {
    MessageRecord scratch;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      // Once the program has begun to end, a reader claims nothing more and
      // sleeps until the exit ends it; it does not return, so that no thread
      // has finished without being joined.
      while (!stopping_ && (claimed_ == submitted_ || readersStopped.load())) {
        ++idle_;
        work_.wait(lock);
        --idle_;
      }
      if (stopping_) return;
      Slot& s = slots_[claimed_++ % slots_.size()];
      lock.unlock();
      readInto(*s.folder, *s.file, scratch, s.read);
      lock.lock();
      s.done = true;
      if (mainWaiting_) done_.notify_one();
    }
  }

  std::vector<Slot> slots_;
  // Main thread only: the readers wanted now (the main thread counted), the
  // most it may grow to, the count of blocks read from the disk and its
  // value when the current window of headers began, the workers tried and
  // the files queued.
  int readers_;
  const int mostReaders_;
  uint64_t (*const blocksRead_)();
  uint64_t windowBlocks_;
  int started_ = 0;
  uint64_t queued_ = 0;
  // Under mutex_ (taken_ is written by the main thread only).
  uint64_t submitted_ = 0;
  uint64_t claimed_ = 0;
  uint64_t taken_ = 0;
  int idle_ = 0;
  bool mainWaiting_ = false;
  bool stopping_ = false;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  MessageRecord scratch_;  // the main thread's
  std::vector<std::thread> workers_;
};

}  // namespace

void runAreaScan(AreaScan& scan, size_t count, ScanThreads threads) {
  // The areas the readers read from outlive the pool: a stop that unwinds
  // out of the scan joins the readers before their names and folders go.
  std::deque<ScanArea> ahead;  // the area of this turn first
  HeaderPool pool(threads);
  // Refilling in batches of a quarter of the ring keeps the workers' locks few.
  const size_t batch = std::max<size_t>(1, pool.room() / 4);
  size_t prepared = 0;         // areas prepared so far
  size_t queueArea = 0;        // index into ahead of the next file to queue
  size_t queueFile = 0;

  // Queues files while the ring has room, preparing areas as they are needed.
  auto refill = [&] {
    bool queued = false;
    while (pool.room() > 0) {
      if (queueArea == ahead.size()) {
        if (prepared == count) break;
        scan.prepare(prepared, ahead.emplace_back());
        ++prepared;
      }
      ScanArea& area = ahead[queueArea];
      if (queueFile == area.files.size() || !area.headers.empty()) {
        ++queueArea;
        queueFile = 0;
        continue;
      }
      pool.submit(area.folder, area.files[queueFile++]);
      queued = true;
    }
    if (queued) pool.publish();
  };

  for (size_t r = 0; r < count; ++r) {
    if (ahead.empty()) refill();
    const ScanArea& area = ahead.front();
    scan.begin(r);
    for (size_t i = 0; i < area.files.size(); ++i) {
      if (!area.headers.empty()) {
        scan.header(r, area.files[i], area.headers[i]);
        continue;
      }
      bool wantedQueued = queueArea > 0 || queueFile > i;
      if (!wantedQueued || pool.room() >= batch) refill();
      scan.header(r, area.files[i], pool.take());
    }
    scan.end(r);
    ahead.pop_front();
    if (queueArea > 0) {
      --queueArea;
    } else {
      queueFile = 0;
    }
  }
}

ScanThreads scanThreadCount() {
  if (const char* value = std::getenv("QUILCOMP_THREADS")) {
    std::optional<uint64_t> n = cappedDecimal(value, uint64_t(kMaxThreads) + 1);
    if (n && *n >= 1 && *n <= uint64_t(kMaxThreads)) return ScanThreads(int(*n));
  }
  const int most = std::min(platform::processorCount(), kDefaultMaxThreads);
  return ScanThreads(std::min(most, kDefaultFirstThreads), most);
}
