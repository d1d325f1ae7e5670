// Quoting the message answered in a reply.
//
// Before the editor starts, the message (cleaned of kludge and SEEN-BY
// lines) is reflowed to about 64 columns, each output line marked as a
// quote (" > ", or " XY> " with the author's initials when QUOTE_STYLE is
// INITIALS), and written under a header line naming its date and author to
// the quote file QUILQUOT.CSA (the settings' quoteFile; lines ended by CR LF):
//
//   line    content
//   1       one blank
//   2       "In a message of <" date ">, " author " writes :"
//   3       one blank
//   4 on    the quoted text
//
// The + command of the editor reads the file back (at most 96 lines of 80
// characters, into the call's QuoteBuffer: door/callrecords.h), pages
// through it with line numbers and copies a range of lines into the editor
// text.
#ifndef QUIL_DOOR_QUOTING_H_
#define QUIL_DOOR_QUOTING_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/charset.h"
#include "common/msgfile.h"
#include "door/callrecords.h"
#include "door/settings.h"

struct DoorCall;

// text marked as a quoted line: text without a word stays as it is;
// otherwise its blanks at both ends go and it gets " > " in front, or, when
// it holds a ">" (quoted before), loses every ">" and gets " >> ".
std::string quotePrefix(std::string_view text);

// A line is a quote when its first ">" stands in one of the first
// kQuoteMarkColumns columns; the reader and the editor's listing show such
// lines in white.
constexpr size_t kQuoteMarkColumns = 6;
bool isQuotedLine(std::string_view line);

// The quote file's text for message (header block and reflowed lines, each
// ended by CR LF), its lines marked in style. INITIALS marks a line
// " XY> ", XY the first letter of each word of the author's name that holds
// one, at most three, upper case (letters of code page 437), "??" for a
// name without a letter; a line quoted before ("AB> ...", "> ...": letters
// and a ">" within its first six columns) gains one ">" after its marks
// instead. The reflow then breaks as many columns earlier as the mark is
// longer than " > ", so that the quoted lines end where plain ones do.
//
// The message is in charset from; the text is in charset to, the reply's.
std::string quoteFileText(const MessageRecord& message, QuoteStyle style, Charset from = kCp437Charset,
                          Charset to = kCp437Charset);

// Writes quoteFileText in the call's quoteStyle, from the charset of the
// message answered into the reply's, to its quote file,
// replacing an old one. A file that cannot be created is reported by
// reportFileError and ends the door; a failed write ends it with the error
// number (runtimeError).
void writeQuoteFile(DoorCall& call, const MessageRecord& message);

// The + command: reads the quote file (in the reply's charset) into the
// call's quoteBuffer as door text, shows its lines in pages of 20 and copies
// the lines FIRST to LAST that the caller chooses below the text, with an empty line before and after the
// quote (while the 100 lines allow). A quote file that cannot be opened is reported by reportFileError and
// ends the door.
void quoteLines(DoorCall& call, EditorBuffer& buffer, int16_t& openLine);

#endif  // QUIL_DOOR_QUOTING_H_
