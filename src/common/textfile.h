// Reading DOS text files line by line: the configuration, screen files, the
// EchoToss log and the quote file.
//
// A line ends at CR, CR LF or LF alone (files written on DOS and on Linux
// read alike); a Ctrl-Z ends the file, as the end of the data does. A line
// longer than the caller's limit is cut there and the rest of it is skipped.
#ifndef QUIL_COMMON_TEXTFILE_H_
#define QUIL_COMMON_TEXTFILE_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/dosfile.h"

class TextFileReader {
 public:
  // Opens the file on disk for reading (kRead or kReadOwn, see
  // DosFile::open). Fails with the DOS error.
  platform::FileResult open(platform::DosDisk& disk, std::string_view dosPath,
                            platform::DosFile::Access access = platform::DosFile::Access::kRead);

  // The open file's identity (DosFile::identity).
  platform::FileResult identity(platform::FileIdentity* out) { return file_.identity(out); }

  // Reads the next line into line, without its line end, cut to limit
  // characters. Returns false at the end of the file or at a Ctrl-Z, and
  // when reading fails; error() then tells which.
  bool readLine(std::string& line, size_t limit = 255);

  // Success, or the DOS error of the read that failed.
  platform::FileResult error() const { return error_; }

  // Closes the file; fails with the DOS error.
  platform::FileResult close() { return file_.close(); }

 private:
  // The next byte, or -1 at the end of the data or on an error.
  int peek();

  platform::DosFile file_;
  char buf_[4096];
  size_t pos_ = 0;
  size_t len_ = 0;
  platform::FileResult error_;
};

#endif  // QUIL_COMMON_TEXTFILE_H_
