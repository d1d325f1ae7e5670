// boardgen_bench: writes a synthetic board for the compiler's and the
// search's benchmarks.
//
//   boardgen_bench DIR [--areas N] [--messages M] [--users U]
//                      [--received PERCENT] [--broadcast PERCENT]
//                      [--strangers PERCENT] [--lowercase 0|1] [--seed S]
//
// DIR gets QUIL.CFG (drive C is DIR), OPUS\USER.IDX with U users, one
// SYSTEMnn.DAT per area (areas 1 to N, N at most 255), AREAnnn\1.MSG to
// M.MSG per area and an empty MAIL folder for the index files. Each message
// goes to a random user, to the broadcast name ALL (PERCENT of them) or to
// a name that is no user (--strangers, 5 by default); PERCENT of them carry
// the received bit. With --users 1 --broadcast 0 --strangers 0 every message
// is USER 1's. With --lowercase 1 the files are named 1.msg, as Linux
// tossers name them, and the door's paths (1.MSG) match them only without
// regard to case. The same seed gives the same board. Files are written
// with the host's own calls, since this is a tool and not the system.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/areafile.h"
#include "common/bytes.h"
#include "common/msgfile.h"
#include "common/namekey.h"
#include "platform/process.h"

namespace {

void writeFile(const std::string& path, const void* data, size_t n) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::write(fd, data, n) != ssize_t(n) || ::close(fd) != 0) {
    std::perror(path.c_str());
    platform::endRun(1);
  }
}

void makeDir(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
    std::perror(path.c_str());
    platform::endRun(1);
  }
}

std::string userName(int n) { return "USER " + std::to_string(n); }

int runBench(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: %s DIR [--areas N] [--messages M] [--users U] [--received P] "
                 "[--broadcast P] [--strangers P] [--lowercase 0|1] [--seed S]\n",
                 argv[0]);
    return 2;
  }
  std::string dir = argv[1];
  int areas = 100, messages = 2000, users = 10000, receivedPct = 30, broadcastPct = 5, strangerPct = 5;
  bool lowercase = false;
  unsigned seed = 1;
  for (int i = 2; i + 1 < argc; i += 2) {
    std::string opt = argv[i];
    int v = std::atoi(argv[i + 1]);
    if (opt == "--areas")
      areas = v;
    else if (opt == "--messages")
      messages = v;
    else if (opt == "--users")
      users = v;
    else if (opt == "--received")
      receivedPct = v;
    else if (opt == "--broadcast")
      broadcastPct = v;
    else if (opt == "--strangers")
      strangerPct = v;
    else if (opt == "--lowercase")
      lowercase = v != 0;
    else if (opt == "--seed")
      seed = unsigned(v);
    else {
      std::fprintf(stderr, "unknown option %s\n", opt.c_str());
      return 2;
    }
  }
  if (areas < 1 || areas > 255 || users < 1) {
    std::fprintf(stderr, "areas must be 1 to 255, users at least 1\n");
    return 2;
  }
  std::mt19937 rng(seed);
  makeDir(dir);
  makeDir(dir + "/OPUS");
  makeDir(dir + "/MAIL");

  std::vector<uint8_t> userIdx(size_t(users) * 4);
  for (int u = 0; u < users; ++u) putU32(&userIdx[size_t(u) * 4], nameKey(userName(u + 1)));
  writeFile(dir + "/OPUS/USER.IDX", userIdx.data(), userIdx.size());

  std::string list1 = "SYSTEMDATNRSDEC_1", list2 = "SYSTEMDATNRSDEC_2";
  for (int a = 1; a <= areas; ++a) {
    char folder[16];
    std::snprintf(folder, sizeof folder, "AREA%03d", a);
    makeDir(dir + "/" + folder);
    AreaRecord def;
    def.areaName = "Area " + std::to_string(a);
    def.msgFolder = std::string("C:\\") + folder;
    def.attributes = (a % 2 == 0) ? kAreaEcho : 0;
    def.echoTag = (a % 2 == 0) ? "ECHO" + std::to_string(a) : "";
    uint8_t rec[kAreaFileRecordSize] = {};
    encodeAreaFile(def, rec);
    writeFile(dir + "/OPUS/" + areaFileName(uint8_t(a)), rec, sizeof rec);
    std::string& list = list1.size() + 4 < 250 ? list1 : list2;
    list += " " + std::to_string(a);

    for (int m = 1; m <= messages; ++m) {
      MessageRecord msg;
      msg.fromName = userName(int(rng() % unsigned(users)) + 1);
      unsigned pick = rng() % 100;
      if (pick < unsigned(broadcastPct))
        msg.toName = "All";
      else if (pick < unsigned(broadcastPct + strangerPct))
        msg.toName = "Nobody " + std::to_string(m);
      else
        msg.toName = userName(int(rng() % unsigned(users)) + 1);
      msg.subject = "Message " + std::to_string(m);
      msg.dateText = "23 Dec 26  04:00:00";
      msg.attribute = (rng() % 100 < unsigned(receivedPct)) ? kMsgReceived : 0;
      uint8_t buf[kMessageHeaderSize + 64] = {};
      encodeMessageHeader(msg, buf);
      const char text[] = "This is a synthetic message.\r--- boardgen\r";
      std::memcpy(buf + kMessageHeaderSize, text, sizeof text);  // ends with its NUL
      writeFile(dir + "/" + folder + "/" + std::to_string(m) + (lowercase ? ".msg" : ".MSG"), buf,
                kMessageHeaderSize + sizeof text);
    }
  }
  std::string cfg = "DRIVE_C " + dir +
                    "\r\nLOGFILE NONE\r\nPATH_TO_OPUS C:\\OPUS\r\n"
                    "PATH_TO_SYSTEMDAT C:\\OPUS\r\nPATH_TO_QUILMAIL C:\\MAIL\r\nBROADCASTNAME All\r\n"
                    "USE_ECHOTOSS NO\r\n" +
                    list1 + "\r\n" + (list2.size() > 17 ? list2 + "\r\n" : "");
  writeFile(dir + "/QUIL.CFG", cfg.data(), cfg.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  platform::handleTerminationSignals(1);
  platform::exitProgram(platform::runToEnd([&] { return runBench(argc, argv); }));
}
