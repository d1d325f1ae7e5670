#include "door/quoting.h"

#include <array>

#include "common/outputfilter.h"
#include "common/report.h"
#include "common/text.h"
#include "common/textfile.h"
#include "common/words.h"
#include "door/console.h"
#include "door/doorcall.h"
#include "door/saving.h"
#include "door/settings.h"
#include "platform/dosfile.h"

namespace {

constexpr size_t kAccumulatorLimit = 255;
// A word that reaches this column ends a reflowed line.
constexpr size_t kQuoteBreakColumn = 65;
constexpr size_t kMaxInitials = 3;
constexpr int kQuotePage = 20;
constexpr uint32_t kSorryPauseMs = 3000;

void addLine(std::string& text, std::string_view line) {
  text += line;
  text += "\r\n";
}

// Reads the quote file into the call's quoteBuffer. The lines are message text, shown
// and copied into the reply as the output filter lets them pass; one filter
// takes them all, so a sequence cut at a line's end is still recognised.
void readQuoteFile(DoorCall& call) {
  QuoteBuffer& quoteBuffer = call.quoteBuffer;
  const std::string& path = call.settings.quoteFile;
  // Only the file that writeQuoteFile made is read back: never through a
  // link, and not another file put in its place while the caller typed.
  TextFileReader reader;
  platform::FileResult opened = reader.open(call.run.disk, path, platform::DosFile::Access::kReadOwn);
  platform::FileIdentity found;
  if (opened.ok()) opened = reader.identity(&found);
  if (opened.ok() && found != call.quoteFileWritten) opened = platform::kAccessDenied;
  call.run.report.reportFileError(opened.code(), path);
  quoteBuffer.count = 0;
  TextFilter filter;
  std::string line;
  const Charset charset = replyCharset(call.settings);
  while (quoteBuffer.count < kQuoteLineLimit && reader.readLine(line, kEditorLineLength)) {
    quoteBuffer.lines[quoteBuffer.count++] = doorText(filter.pass(line), charset);
  }
  const platform::FileResult code = reader.error();
  (void)reader.close();  // read to its end, or its read error is the one told
  if (!code.ok()) call.console.runtimeError(code);
}

// Shows the quote lines page by page; true when the caller chose to quote.
bool pageQuote(Console& console, const QuoteBuffer& quoteBuffer) {
  const size_t n = quoteBuffer.count;
  for (size_t j = 1; j <= n; ++j) {
    console.writeLine(console.colourCode(15, 0) + numberField(int(j), 2) + console.colourCode(3, 0) + "> " +
                      quoteBuffer.lines[j - 1]);
    if (j % kQuotePage != 0 && j != n) continue;
    std::string_view prompt = j == n ? " Press <+> to Quote lines or <Q> to quit"
                                     : " Press <ENTER> for next page, <+> to Quote lines or <Q> to quit";
    console.write(console.bar(prompt));
    char key = console.promptKey("\r+Q");
    console.write(barEraser());
    if (key == '+') return true;
    if (key == 'Q') return false;
  }
  return false;
}

// The upper-case form of c when it is a letter of code page 437 (accented
// letters without an upper-case form stay as they are), or 0 when it is
// none.
char upperLetter(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u >= 'a' && u <= 'z') return char(u - 'a' + 'A');
  if (u >= 'A' && u <= 'Z') return c;
  static constexpr struct {
    unsigned char lower, upper;
  } kAccented[] = {{0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F},
                   {0x87, 0x80}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5}};
  for (const auto& pair : kAccented) {
    if (u == pair.lower) return char(pair.upper);
  }
  return isCp437Letter(c) ? c : 0;
}

// The initials of name: the first letter of each word that holds one, at
// most three, upper case; "??" without a letter.
std::string quoteInitials(std::string_view name) {
  std::string initials;
  bool wordHasInitial = false;  // the word under way gave its letter
  for (char c : name) {
    if (c == ' ') {
      wordHasInitial = false;
    } else if (char upper = upperLetter(c); upper != 0 && !wordHasInitial) {
      initials += upper;
      wordHasInitial = true;
      if (initials.size() == kMaxInitials) break;
    }
  }
  return initials.empty() ? "??" : initials;
}

// text marked with initials: text without a word stays as it is; otherwise
// its blanks at both ends go, and a text quoted before gains one ">" after
// its marks, any other gets " ", the initials and "> ".
std::string initialsPrefix(std::string_view text, std::string_view initials) {
  if (wordCount(text) == 0) return std::string(text);
  std::string t = stripChar(text, 'B', ' ');
  size_t mark = 0;
  while (mark < t.size() && mark < kQuoteMarkColumns && upperLetter(t[mark]) != 0) ++mark;
  if (mark >= t.size() || mark >= kQuoteMarkColumns || t[mark] != '>')
    return " " + std::string(initials) + "> " + t;
  size_t end = t.find_first_not_of('>', mark);
  t.insert(end == std::string::npos ? t.size() : end, 1, '>');
  return " " + t;
}

}  // namespace

bool isQuotedLine(std::string_view line) {
  size_t mark = line.find('>');
  return mark != std::string_view::npos && mark < kQuoteMarkColumns;
}

std::string quotePrefix(std::string_view text) {
  if (wordCount(text) == 0) return std::string(text);
  std::string t = stripChar(text, 'B', ' ');
  if (t.find('>') == std::string::npos) return " > " + t;
  return " >> " + stripChar(stripChar(t, 'A', '>'), 'B', ' ');
}

std::string quoteFileText(const MessageRecord& message, QuoteStyle style, Charset from, Charset to) {
  const bool withInitials = style == QuoteStyle::kInitials;
  const std::string initials = withInitials ? quoteInitials(toCp437(message.fromName, from)) : std::string();
  const auto inReply = [from, to](std::string_view text) { return fromDoorText(doorText(text, from), to); };
  auto marked = [&](std::string_view t) {
    return withInitials ? initialsPrefix(t, initials) : quotePrefix(t);
  };
  // " XY> " is longer than " > " by the initials.
  const size_t breakColumn = kQuoteBreakColumn - initials.size();
  std::string text;
  addLine(text, " ");
  // Header fields keep to their line of the file.
  addLine(text, "In a message of <" + inReply(blankControls(message.dateText)) + ">, " +
                    inReply(blankControls(message.fromName)) + " writes :");
  addLine(text, " ");
  std::string acc = " ";
  for (size_t i = 0; i < message.lineCount && i < message.lines.size(); ++i) {
    acc += ' ';
    acc += inReply(message.lines[i]);
    if (acc.size() > kAccumulatorLimit) acc.resize(kAccumulatorLimit);
    if (acc.size() < breakColumn) {
      addLine(text, marked(acc));
      acc = " ";
      continue;
    }
    // The word numbers go on after a break: word j + 1 of the shortened
    // accumulator is looked at next.
    const unsigned wc = wordCount(acc);
    for (unsigned j = 1; j <= wc; ++j) {
      size_t start = wordStart(acc, 1, j);
      if (start == 0 || start + extractWords(acc, j, 1).size() < breakColumn) continue;
      addLine(text, marked(extractWords(acc, 1, j)));
      acc = extractWords(acc, j + 1, wc);
    }
  }
  if (wordCount(acc) > 0) addLine(text, marked(acc));
  return text;
}

void writeQuoteFile(DoorCall& call, const MessageRecord& message) {
  const std::string& path = call.settings.quoteFile;
  std::string text =
      quoteFileText(message, call.settings.quoteStyle, call.answeredCharset, replyCharset(call.settings));
  platform::DosFile file;
  call.run.report.reportFileError(file.create(call.run.disk, path).code(), path);
  platform::FileResult code = file.write(text.data(), text.size());
  if (code.ok()) code = file.identity(&call.quoteFileWritten);
  code = platform::firstFailure(code, file.close());
  if (!code.ok()) call.console.runtimeError(code);
}

void quoteLines(DoorCall& call, EditorBuffer& buffer, int16_t& openLine) {
  Console& console = call.console;
  const QuoteBuffer& quoteBuffer = call.quoteBuffer;
  readQuoteFile(call);
  console.clearScreen();
  console.writeLine("(Quote Message)");
  console.writeLine(std::string(kBarWidth, console.ruleChar));
  if (pageQuote(console, quoteBuffer)) {
    const int16_t n = int16_t(quoteBuffer.count);
    console.writeLine(barEraser());
    int16_t first =
        console.askNumber("FIRST Line to Quote (1 to " + std::to_string(n) + ") <ENTER> = 2 : ", 2, 1, n);
    int16_t last = console.askNumber("LAST  Line to Quote (" + std::to_string(first) + " to " +
                                         std::to_string(n) + ") <ENTER> = " + std::to_string(first) + " : ",
                                     first, first, n);
    if (openLine < kEditorLineCount) ++openLine;  // the empty line above the quote
    for (int16_t j = first; j <= last; ++j) {
      if (openLine == kEditorLineCount) {
        console.writeLine();
        console.writeLine(console.colourCode(15, 0) +
                          "Sorry, you can't quote more lines, maximum lines of message has been reached." +
                          console.colourCode(3, 0));
        console.delayMs(kSorryPauseMs);
        break;
      }
      buffer.setLine(openLine, quoteBuffer.lines[size_t(j - 1)]);
      ++openLine;
    }
    // The line below the quote separates it from what follows; it was past
    // the text and may hold leftovers of earlier edits.
    if (openLine < kEditorLineCount) buffer.line(openLine++).clear();
  }
  console.clearScreen();
}
