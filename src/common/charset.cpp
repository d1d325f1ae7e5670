#include "common/charset.h"

#include <array>

#include "common/words.h"
#include "platform/ascii.h"
#include "platform/charconv.h"
#include "platform/terminal.h"

namespace {

struct KnownCharset {
  std::string_view name;  // upper case, as kludges name it
  Charset charset;
};

constexpr Charset host(const char* hostName) { return Charset{Charset::Kind::kHost, hostName}; }

// The sets of FTS-5003 and the names older software gave them.
constexpr KnownCharset kKnown[] = {
    {"CP437", kCp437Charset},
    {"IBMPC", kCp437Charset},
    {"IBM437", kCp437Charset},
    {"PC-8", kCp437Charset},
    {"UTF-8", kUtf8Charset},
    {"UTF8", kUtf8Charset},
    {"ASCII", host("ASCII")},
    {"US-ASCII", host("ASCII")},
    {"CP850", host("CP850")},
    {"CP852", host("CP852")},
    {"CP862", host("CP862")},
    {"CP865", host("CP865")},
    {"CP866", host("CP866")},
    {"+7_FIDO", host("CP866")},
    {"+7", host("CP866")},
    {"CP1250", host("CP1250")},
    {"CP1251", host("CP1251")},
    {"CP1252", host("CP1252")},
    {"LATIN-1", host("ISO-8859-1")},
    {"LATIN1", host("ISO-8859-1")},
    {"ISO-8859-1", host("ISO-8859-1")},
    {"LATIN-2", host("ISO-8859-2")},
    {"ISO-8859-2", host("ISO-8859-2")},
    {"ISO-8859-5", host("ISO-8859-5")},
    {"ISO-8859-7", host("ISO-8859-7")},
    {"LATIN-5", host("ISO-8859-9")},
    {"ISO-8859-9", host("ISO-8859-9")},
    {"LATIN-9", host("ISO-8859-15")},
    {"ISO-8859-15", host("ISO-8859-15")},
    {"KOI8-R", host("KOI8-R")},
    {"KOI8-U", host("KOI8-U")},
    {"MAC", host("MACINTOSH")},
};

// The ^ACODEPAGE numbers, as the sets they name.
constexpr struct {
  std::string_view number;
  std::string_view name;
} kCodePages[] = {{"437", "CP437"},   {"850", "CP850"},   {"852", "CP852"},   {"862", "CP862"},
                  {"865", "CP865"},   {"866", "CP866"},   {"1250", "CP1250"}, {"1251", "CP1251"},
                  {"1252", "CP1252"}, {"65001", "UTF-8"}, {"878", "KOI8-R"}};

std::string upperWord(std::string_view value) {
  size_t start = value.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  value.remove_prefix(start);
  return upperCase(value.substr(0, value.find_first_of(" \t")));
}

// The kludge lines that name a set, with whether the value is a code page.
constexpr struct {
  std::string_view prefix;
  bool codePage;
} kKludges[] = {{"\x01" "CHRS:", false}, {"\x01" "CHARSET:", false}, {"\x01" "CODEPAGE:", true}};

// text without any byte dropped: text itself when it holds none, else a
// copy made in room.
std::string_view without(std::string_view text, char dropped, std::string& room) {
  if (text.find(dropped) == std::string_view::npos) return text;
  room.clear();
  for (char c : text) {
    if (c != dropped) room += c;
  }
  return room;
}

// The set a line names, or false when the line is no such kludge. A soft
// line break (0x8D) counts for nothing in a kludge: the message's lines drop
// it in code page 437, so a line names the same set in either reading.
bool charsetOfLine(std::string_view line, Charset& charset) {
  std::string kept;
  line = without(line, '\x8d', kept);
  for (const auto& kludge : kKludges) {
    if (line.size() < kludge.prefix.size()) continue;
    bool same = true;
    for (size_t i = 0; i < kludge.prefix.size() && same; ++i) same = upperAscii(line[i]) == kludge.prefix[i];
    if (!same) continue;
    charset = charsetNamed(line.substr(kludge.prefix.size()), kludge.codePage);
    return true;
  }
  return false;
}

bool isHigh(char c) { return uint8_t(c) >= 0x80; }

// Calls each(code point) for the characters of the bytes 128 to 255 in
// span, a text of charset from (not code page 437) that holds only such
// bytes.
template <typename Each>
void eachCharacter(std::string_view span, Charset from, Each each) {
  std::string utf8;
  if (from.kind == Charset::Kind::kUtf8) {
    utf8 = span;
  } else if (!platform::iconvToUtf8(from.hostName, span, utf8)) {
    utf8.assign(span.size(), '?');
  }
  std::string_view rest = utf8;
  while (!rest.empty()) {
    size_t length = 0;
    uint32_t cp = platform::decodeUtf8(rest, length);
    rest.remove_prefix(length);
    each(cp == 0xFFFD ? uint32_t('?') : cp);
  }
}

// Splits text into spans of bytes below 128, which are appended as they
// are, and spans of bytes from 128 up, which go to high.
template <typename High>
std::string convertSpans(std::string_view text, High high) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t start = pos;
    while (pos < text.size() && !isHigh(text[pos])) ++pos;
    out.append(text.substr(start, pos - start));
    start = pos;
    while (pos < text.size() && isHigh(text[pos])) ++pos;
    if (pos > start) high(text.substr(start, pos - start), out);
  }
  return out;
}

}  // namespace

bool holdsHigh(std::string_view text) {
  for (char c : text) {
    if (isHigh(c)) return true;
  }
  return false;
}

Charset charsetNamed(std::string_view value, bool codePage) {
  std::string name = upperWord(value);
  if (codePage) {
    for (const auto& page : kCodePages) {
      if (page.number == name) {
        name = page.name;
        break;
      }
    }
  }
  for (const KnownCharset& known : kKnown) {
    if (known.name == name) return known.charset;
  }
  return kCp437Charset;
}

Charset messageCharset(const MessageRecord& msg) {
  for (size_t i = 0; i < msg.lineCount && i < msg.lines.size(); ++i) {
    Charset charset;
    if (charsetOfLine(msg.lines[i], charset)) return charset;
  }
  return kCp437Charset;
}

namespace {

// The charset named by the text of an opened message file.
Charset openedFileCharset(platform::DosFile& file, platform::FileResult opened) {
  if (!opened.ok()) return kCp437Charset;
  uint64_t size = 0;
  std::string bytes;
  size_t got = 0;
  bool read = file.size(&size).ok() && size > kMessageHeaderSize && size <= kMaxMessageFileSize;
  if (read) {
    bytes.resize(size_t(size));
    read = file.read(bytes.data(), bytes.size(), &got).ok() && got > kMessageHeaderSize;
  }
  (void)file.close();  // read only
  if (!read) return kCp437Charset;
  std::string_view text = std::string_view(bytes).substr(kMessageHeaderSize, got - kMessageHeaderSize);
  return charsetOfText(text.substr(0, text.find('\0')));
}

}  // namespace

Charset charsetOfText(std::string_view text) {
  // Lines end at CR and drop every LF, as the message's lines are cut, so
  // that a kludge after a bare LF names nothing here either.
  std::string line;
  while (!text.empty()) {
    const size_t end = text.find('\r');
    const std::string_view cut = without(text.substr(0, end), '\n', line);
    Charset charset;
    if (charsetOfLine(cut, charset)) return charset;
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return kCp437Charset;
}

Charset messageFileCharset(platform::DosDisk& disk, std::string_view path) {
  platform::DosFile file;
  return openedFileCharset(file, file.open(disk, path, platform::DosFile::Access::kRead));
}

Charset messageFileCharset(const platform::DosFolder& folder, std::string_view name) {
  platform::DosFile file;
  return openedFileCharset(file, file.openIn(folder, name));
}

std::string doorText(std::string_view text, Charset from) {
  if (from.kind == Charset::Kind::kCp437 || !holdsHigh(text)) return std::string(text);
  return convertSpans(text, [from](std::string_view span, std::string& out) {
    bool inRun = false;
    eachCharacter(span, from, [&](uint32_t cp) {
      const uint8_t byte = platform::unicodeToCp437(cp);
      if (byte >= 0x20) {
        if (inRun) out += platform::kRunEnd;
        inRun = false;
        out += char(byte);
        return;
      }
      if (!inRun) out += platform::kRunStart;
      inRun = true;
      platform::appendUtf8(cp, out);
    });
    if (inRun) out += platform::kRunEnd;
  });
}

std::string toCp437(std::string_view text, Charset from) {
  if (from.kind == Charset::Kind::kCp437) return std::string(text);
  return fromDoorText(doorText(text, from), kCp437Charset);
}

std::string fromDoorText(std::string_view text, Charset to) {
  std::string out;
  if (to.kind == Charset::Kind::kUtf8) {
    platform::appendCp437AsUtf8(text, out);
  } else {
    platform::appendShownAsCp437(text, out);
  }
  return out;
}

size_t shownWidth(std::string_view text) {
  size_t width = 0;
  bool inRun = false;
  for (char c : text) {
    if (c == platform::kRunStart || c == platform::kRunEnd) {
      inRun = c == platform::kRunStart;
    } else if (!inRun || (uint8_t(c) & 0xC0) != 0x80) {
      ++width;
    }
  }
  return width;
}

std::string padShown(std::string_view text, size_t width) {
  std::string out = cutShown(text, width);
  out.append(width - shownWidth(out), ' ');
  return out;
}

std::string cutShown(std::string_view text, size_t width) {
  std::string out;
  size_t columns = 0;
  bool inRun = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == platform::kRunStart && columns == width) break;  // no empty run at the end
    if (c == platform::kRunStart || c == platform::kRunEnd) {
      inRun = c == platform::kRunStart;
      out += c;
      continue;
    }
    const bool starts = !inRun || (uint8_t(c) & 0xC0) != 0x80;
    if (starts && columns == width) break;
    if (starts) ++columns;
    out += c;
  }
  if (inRun) out += platform::kRunEnd;
  return out;
}

std::string commandLineName(std::string_view text, bool localeUtf8) {
  return localeUtf8 ? toCp437(text, kUtf8Charset) : std::string(text);
}

std::string cutUtf8(std::string_view text, size_t limit) {
  text = text.substr(0, limit);
  // The last character, when the cut (or a cut made before) left it
  // incomplete, goes.
  size_t lead = text.size();
  while (lead > 0 && (uint8_t(text[lead - 1]) & 0xC0) == 0x80 && text.size() - lead < 3) --lead;
  if (lead > 0 && uint8_t(text[lead - 1]) >= 0xC0) {
    size_t length = 0;
    platform::decodeUtf8(text.substr(lead - 1), length);
    if (lead - 1 + length != text.size() || length == 1) text = text.substr(0, lead - 1);
  }
  return std::string(text);
}
