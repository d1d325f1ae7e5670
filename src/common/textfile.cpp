/*
 * Reads lines through a one-byte lookahead over a 4096-byte buffer. peek refills the buffer when
 * it is used up but consumes nothing; readLine advances pos_. A read error stays in error_ until
 * the next open.
 */
#include "common/textfile.h"

namespace {
constexpr char kCtrlZ = 0x1A;
}

platform::FileResult TextFileReader::open(platform::DosDisk& disk, std::string_view dosPath,
                                          platform::DosFile::Access access) {
  pos_ = len_ = 0;
  error_ = {};
  return file_.open(disk, dosPath, access);
}

int TextFileReader::peek() {
  if (pos_ < len_) return static_cast<unsigned char>(buf_[pos_]);
  if (!error_.ok() || !file_.isOpen()) return -1;
  size_t got = 0;
  error_ = file_.read(buf_, sizeof buf_, &got);
  pos_ = 0;
  len_ = error_.ok() ? got : 0;
  return len_ > 0 ? static_cast<unsigned char>(buf_[0]) : -1;
}

bool TextFileReader::readLine(std::string& line, size_t limit) {
  line.clear();
  int c = peek();
  if (c < 0 || c == kCtrlZ) return false;
  while ((c = peek()) >= 0) {
    if (c == kCtrlZ) return true;  // left unread: the next call ends the file
    ++pos_;
    if (c == '\n') return true;
    if (c == '\r') {
      // This peek may refill the buffer, so a CR LF split across two reads still counts as one
      // line end.
      if (peek() == '\n') ++pos_;
      return true;
    }
    if (line.size() < limit) line += char(c);
  }
  return error_.ok();
}
