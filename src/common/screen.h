// The program's screen: where reports, progress lines and start-up texts go.
//
// The compiler writes to standard output with LF line ends. The door's
// console replaces the sink when it opens, so that the same reports reach the
// caller too, and ends its lines with CR LF.
#ifndef QUIL_COMMON_SCREEN_H_
#define QUIL_COMMON_SCREEN_H_

#include <string_view>

class ScreenSink {
 public:
  virtual ~ScreenSink() = default;
  // Sends the text of one write statement.
  virtual void write(std::string_view text) = 0;
  // Clears the screen.
  virtual void clear() = 0;
};

// Makes sink the screen (nullptr: standard output again). Not owned.
void setScreen(ScreenSink* sink);

// The line end of screenLine: "\r\n" for the door, "\n" for the compiler.
void setScreenLineEnd(std::string_view lineEnd);
std::string_view screenLineEnd();

void screenWrite(std::string_view text);
// Writes text and a line end in one write.
void screenLine(std::string_view text = {});
void screenClear();

#endif  // QUIL_COMMON_SCREEN_H_
