// jambase_bench: a JAM area for the benchmarks of quilcomp on JAM bases,
// and the floors they are measured against.
//
//   jambase_bench BASE --make N [--users U] [--seed S]
//   jambase_bench BASE --append N [--users U] [--seed S]
//   jambase_bench BASE --read
//   jambase_bench BASE --update-from JHRSIZE
//
// BASE is the host path of the base without extension (its files are
// BASE.JHR, .JDT, .JDX and .JLR). --make writes a new base of N messages,
// --append adds N to it: each from and (a few to "All" and to strangers
// aside) to one of the U users "USER n" of boardgen_bench, with a MSGID
// subfield and a short text; 30 % READ, 2 % deleted (DELETED and the index
// record cleared), as a tosser and readers leave a base. The files are
// written with plain host calls, not through the JAM module.
//
// --read is the floor of a full compile: it reads the whole .JHR in blocks
// of 256 KiB with read() and nothing else; it prints the bytes read.
// --update-from is the floor of an update: the .JHR from JHRSIZE (its size
// before the last --append) to its end is read, each header found there
// that is neither READ nor DELETED gives a 15-byte record appended to a
// scratch file beside the base (FLOOR.TMP, made anew), which is synced with
// its folder, as headerscan_bench --update does for message files.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/jambase.h"
#include "common/namekey.h"

namespace {

constexpr uint32_t kDate = 1798761600;  // 2027-01-01

std::string readAll(const std::string& path) {
  std::string bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[1 << 16];
    size_t got = 0;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, got);
    std::fclose(f);
  }
  return bytes;
}

bool writeAll(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

std::string userName(unsigned n) { return "USER " + std::to_string(n); }

// Appends count messages to the base's files in memory.
void addMessages(std::string& jhr, std::string& jdt, std::string& jdx, unsigned count, unsigned users,
                 std::mt19937& rng) {
  JamBaseHeader base;
  if (!decodeJamBaseHeader(reinterpret_cast<const uint8_t*>(jhr.data()), base)) std::abort();
  for (unsigned i = 0; i < count; ++i) {
    const uint32_t number = base.baseMsgNum + uint32_t(jdx.size() / kJamIndexRecordSize);
    const unsigned pick = rng() % 100;
    const std::string to = pick < 5    ? "All"
                           : pick < 10 ? "Nobody " + std::to_string(number)
                                       : userName(rng() % users + 1);
    JamMessage m;
    m.subfields = {{kJamSenderName, 0, userName(rng() % users + 1)},
                   {kJamReceiverName, 0, to},
                   {kJamSubject, 0, "Message " + std::to_string(number)},
                   {kJamMsgId, 0, "2:280/5 " + std::to_string(number)}};
    m.text = "This is a synthetic message.\r--- jambase_bench\r";
    const std::string subfields = encodeJamSubfields(m.subfields);
    JamMessageHeader& h = m.header;
    h.subfieldLen = uint32_t(subfields.size());
    h.msgIdCrc = jamNameCrc(m.subfields[3].data);
    h.dateWritten = h.dateProcessed = kDate;
    h.messageNumber = number;
    h.attribute = kJamTypeEcho | (rng() % 100 < 30 ? uint32_t(kJamRead) : 0u);
    const bool deleted = rng() % 100 < 2;
    if (deleted) h.attribute |= kJamDeleted;
    h.offset = uint32_t(jdt.size());
    h.txtLen = uint32_t(m.text.size());
    uint8_t head[kJamMessageHeaderSize];
    encodeJamMessageHeader(h, head);
    uint8_t record[kJamIndexRecordSize];
    encodeJamIndexRecord(deleted ? JamIndexRecord{} : JamIndexRecord{jamNameCrc(to), uint32_t(jhr.size())},
                         record);
    jhr.append(reinterpret_cast<const char*>(head), sizeof head);
    jhr += subfields;
    jdt += m.text;
    jdx.append(reinterpret_cast<const char*>(record), sizeof record);
    if (!deleted) ++base.activeMsgs;
    ++base.modCounter;
  }
  encodeJamBaseHeader(base, reinterpret_cast<uint8_t*>(jhr.data()));
}

int make(const std::string& path, bool append, unsigned count, unsigned users, unsigned seed) {
  std::mt19937 rng(seed);
  std::string jhr, jdt, jdx;
  if (append) {
    jhr = readAll(path + ".JHR");
    jdt = readAll(path + ".JDT");
    jdx = readAll(path + ".JDX");
    if (jhr.size() < kJamBaseHeaderSize) {
      std::fprintf(stderr, "%s.JHR: no JAM base\n", path.c_str());
      return 1;
    }
    rng.discard(jdx.size());
  } else {
    JamBaseHeader base;
    base.dateCreated = kDate;
    jhr.assign(kJamBaseHeaderSize, '\0');
    encodeJamBaseHeader(base, reinterpret_cast<uint8_t*>(jhr.data()));
  }
  addMessages(jhr, jdt, jdx, count, users, rng);
  if (!writeAll(path + ".JHR", jhr) || !writeAll(path + ".JDT", jdt) || !writeAll(path + ".JDX", jdx) ||
      (!append && !writeAll(path + ".JLR", ""))) {
    std::fprintf(stderr, "%s: cannot write the base\n", path.c_str());
    return 1;
  }
  std::printf("%s: %zu messages, .JHR %zu bytes\n", path.c_str(), jdx.size() / kJamIndexRecordSize,
              jhr.size());
  return 0;
}

int readFloor(const std::string& path) {
  const int fd = ::open((path + ".JHR").c_str(), O_RDONLY);
  if (fd < 0) return 1;
  std::vector<char> block(256 * 1024);
  uint64_t total = 0;
  ssize_t got = 0;
  while ((got = ::read(fd, block.data(), block.size())) > 0) total += uint64_t(got);
  ::close(fd);
  std::printf("%llu bytes of .JHR read\n", static_cast<unsigned long long>(total));
  return got < 0 ? 1 : 0;
}

int updateFloor(const std::string& path, uint64_t from) {
  const int fd = ::open((path + ".JHR").c_str(), O_RDONLY);
  if (fd < 0) return 1;
  std::string tail;
  std::vector<char> block(256 * 1024);
  ssize_t got = 0;
  for (uint64_t at = from; (got = ::pread(fd, block.data(), block.size(), off_t(at))) > 0;
       at += uint64_t(got))
    tail.append(block.data(), size_t(got));
  ::close(fd);
  std::string records;
  size_t headers = 0;
  for (size_t at = 0; at + kJamMessageHeaderSize <= tail.size();) {
    JamMessageHeader h;
    if (!decodeJamMessageHeader(reinterpret_cast<const uint8_t*>(tail.data()) + at, h)) return 1;
    ++headers;
    if ((h.attribute & (kJamRead | kJamDeleted)) == 0) {
      uint8_t record[15] = {};
      putU32(record, h.messageNumber);
      records.append(reinterpret_cast<const char*>(record), sizeof record);
    }
    at += kJamMessageHeaderSize + h.subfieldLen;
  }
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  const int out = ::open((folder + "/FLOOR.TMP").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  const bool ok = out >= 0 && dir >= 0 &&
                  ::write(out, records.data(), records.size()) == ssize_t(records.size()) &&
                  ::fsync(out) == 0 && ::fsync(dir) == 0;
  if (out >= 0) ::close(out);
  if (dir >= 0) ::close(dir);
  std::printf("%zu new headers, %zu unread\n", headers, records.size() / 15);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(
        stderr,
        "usage: %s BASE (--make N | --append N) [--users U] [--seed S] | --read | --update-from JHRSIZE\n",
        argv[0]);
    return 2;
  }
  const std::string path = argv[1];
  const std::string mode = argv[2];
  if (mode == "--read") return readFloor(path);
  if (argc < 4) return 2;
  const unsigned long value = std::strtoul(argv[3], nullptr, 10);
  if (mode == "--update-from") return updateFloor(path, value);
  unsigned users = 10000, seed = 42;
  for (int i = 4; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--users") == 0) users = unsigned(std::strtoul(argv[i + 1], nullptr, 10));
    if (std::strcmp(argv[i], "--seed") == 0) seed = unsigned(std::strtoul(argv[i + 1], nullptr, 10));
  }
  if (users < 1) return 2;
  if (mode == "--make" || mode == "--append")
    return make(path, mode == "--append", unsigned(value), users, seed);
  return 2;
}
