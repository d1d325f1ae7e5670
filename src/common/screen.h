// The program's screen: where reports, progress lines and start-up texts go.
//
// The compiler writes to standard output with LF line ends. The door's
// console replaces the sink when it opens, so that the same reports reach the
// caller too, and ends its lines with CR LF.
#ifndef QUIL_COMMON_SCREEN_H_
#define QUIL_COMMON_SCREEN_H_

#include <string>
#include <string_view>

class ScreenSink {
 public:
  virtual ~ScreenSink() = default;
  // Sends the text of one write statement.
  virtual void write(std::string_view text) = 0;
  // Clears the screen.
  virtual void clear() = 0;
};

// The screen of one run: standard output with "\n" line ends until the run
// gives it another sink or line end.
class Screen {
 public:
  Screen() = default;
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // Makes sink the screen (nullptr: standard output again). Not owned.
  void setSink(ScreenSink* sink) { sink_ = sink; }

  // The line end of line: "\r\n" for the door, "\n" for the compiler.
  void setLineEnd(std::string_view end) { lineEnd_ = end; }
  std::string_view lineEnd() const { return lineEnd_; }

  void write(std::string_view text);
  // Writes text and a line end in one write.
  void line(std::string_view text = {});
  void clear();

 private:
  ScreenSink* sink_ = nullptr;  // nullptr: standard output
  std::string lineEnd_ = "\n";
};

#endif  // QUIL_COMMON_SCREEN_H_
