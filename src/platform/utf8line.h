// The caller's line for a caller on a UTF-8 terminal (CALLER_CHARSET UTF8).
//
// It wraps another line: what the door sends in code page 437 leaves as
// UTF-8, and UTF-8 that the caller types arrives as code page 437; a letter
// that code page lacks arrives as a Unicode run (SO, its UTF-8, SI:
// platform/charconv.h), a broken character or a control one as nothing.
// Bytes below 128 (control characters, ANSI sequences) pass both ways as
// they are, except the glyph bytes of art, which leave as their glyphs, and
// a Unicode run of the door's text leaves as its UTF-8
// (platform/terminal.h, appendCp437AsUtf8). A 7-bit inner line (a serial line) carries ASCII only: a typed
// character beyond ASCII arrives as nothing. The sysop's copy on the local screen stays code page 437, as
// the local screen translates for itself.
//
// A translated character is never split: the UTF-8 that the inner line does
// not take at once is held here, as a driver holds what it has not sent, and
// counts as not yet drained.
#ifndef QUIL_PLATFORM_UTF8LINE_H_
#define QUIL_PLATFORM_UTF8LINE_H_

#include <memory>

#include "platform/line.h"

namespace platform {

// A line that translates for inner, which must outlive it.
std::unique_ptr<Line> utf8Line(Line& inner);

}  // namespace platform

#endif  // QUIL_PLATFORM_UTF8LINE_H_
