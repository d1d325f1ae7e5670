#include "platform/charconv.h"

#include <iconv.h>
#include <locale.h>

#include <cerrno>
#include <map>
#include <unordered_map>

#include "platform/terminal.h"

namespace platform {
namespace {

const iconv_t kNoConverter = iconv_t(-1);

// One converter per character set and thread, opened at first use and kept
// for the run: a message is converted line by line, and quilcomp's threads
// each convert their own names.
struct Converters {
  std::map<std::pair<std::string, std::string>, iconv_t> open;
  ~Converters() {
    for (auto& [names, cd] : open) {
      if (cd != kNoConverter) ::iconv_close(cd);
    }
  }
};

iconv_t converterTo(const std::string& to, const std::string& from) {
  thread_local Converters converters;
  auto [it, added] = converters.open.try_emplace({to, from}, kNoConverter);
  if (added) it->second = ::iconv_open(to.c_str(), from.c_str());
  if (it->second != kNoConverter) ::iconv(it->second, nullptr, nullptr, nullptr, nullptr);
  return it->second;
}

// Runs iconv over text into out; a byte it cannot convert becomes "?" and is
// passed over.
void convertAll(iconv_t cd, std::string_view text, std::string& out) {
  char buffer[1024];
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  while (inLeft > 0) {
    char* o = buffer;
    size_t oLeft = sizeof buffer;
    size_t r = ::iconv(cd, &in, &inLeft, &o, &oLeft);
    out.append(buffer, size_t(o - buffer));
    if (r != size_t(-1)) continue;
    if (errno == E2BIG) continue;
    // EILSEQ, or EINVAL for a sequence cut off at the end: one byte is no
    // character.
    out += '?';
    ++in;
    --inLeft;
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
}

// The transliteration of the UTF-8 of one character into code page 437
// under locale, "" when iconv gives none or only "?".
std::string transliterateUnder(locale_t locale, const std::string& utf8) {
  if (locale == locale_t(0)) return {};
  locale_t before = ::uselocale(locale);
  std::string out;
  iconv_t cd = converterTo("CP437//TRANSLIT", "UTF-8");
  if (cd != kNoConverter) convertAll(cd, utf8, out);
  ::uselocale(before);
  if (out.find('?') != std::string::npos) return {};
  for (char c : out) {
    if (uint8_t(c) < 0x20 || uint8_t(c) == 0x7F) return {};
  }
  return out;
}

}  // namespace

bool iconvToUtf8(const char* charsetName, std::string_view text, std::string& out) {
  iconv_t cd = converterTo("UTF-8", charsetName);
  if (cd == kNoConverter) return false;
  std::string converted;
  convertAll(cd, text, converted);
  out = std::move(converted);
  return true;
}

std::string transliterateToCp437(uint32_t codePoint) {
  thread_local std::unordered_map<uint32_t, std::string> known;
  if (auto it = known.find(codePoint); it != known.end()) return it->second;
  std::string utf8;
  appendUtf8(codePoint, utf8);
  // The C.UTF-8 locale's rules take the accents off Latin letters ("ł" to
  // "l"); the C locale's write other scripts in Latin letters ("Ж" to
  // "Zh"). The locales are the C library's own, so the result does not
  // depend on the host's settings. Global: made once for the process, read
  // only after.
  static const locale_t utf8Locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
  static const locale_t cLocale = ::newlocale(LC_CTYPE_MASK, "C", locale_t(0));
  std::string shown = transliterateUnder(utf8Locale, utf8);
  if (shown.empty()) shown = transliterateUnder(cLocale, utf8);
  if (shown.empty()) shown.assign(1, '?');
  known.emplace(codePoint, shown);
  return shown;
}

uint32_t decodeUtf8(std::string_view text, size_t& length) {
  length = 1;
  if (text.empty()) return 0xFFFD;
  const uint8_t lead = uint8_t(text[0]);
  if (lead < 0x80) return lead;
  size_t more = (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : 0;
  if (more == 0 || text.size() <= more) return 0xFFFD;
  uint32_t cp = lead & (0x3F >> more);
  for (size_t i = 1; i <= more; ++i) {
    const uint8_t next = uint8_t(text[i]);
    if ((next & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (next & 0x3F);
  }
  static constexpr uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kSmallest[more] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
  length = more + 1;
  return cp;
}

void appendUtf8(uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

bool isTypedText(uint32_t cp) {
  if (cp < 0xA0 || cp > 0x10FFFF) return false;
  if (cp == 0x2028 || cp == 0x2029 || (cp >= 0x200E && cp <= 0x200F) || (cp >= 0x202A && cp <= 0x202E)) {
    return false;
  }
  if ((cp >= 0x2066 && cp <= 0x2069) || cp == 0xFEFF || (cp >= 0xFFF9 && cp <= 0xFFFF)) return false;
  return !(cp >= 0xD800 && cp <= 0xDFFF);
}

size_t runLength(std::string_view text, size_t at) {
  if (at >= text.size() || text[at] != kRunStart) return 0;
  size_t pos = at + 1;
  while (pos < text.size() && text[pos] != kRunEnd) {
    size_t length = 0;
    const uint32_t cp = decodeUtf8(text.substr(pos), length);
    if (cp < 0x80 || (cp == 0xFFFD && length == 1)) return 0;
    pos += length;
  }
  if (pos >= text.size() || pos == at + 1) return 0;
  return pos + 1 - at;
}

void appendShownAsCp437(std::string_view text, std::string& out) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t start = text.find(kRunStart, pos);
    out.append(text.substr(pos, start - pos));
    if (start == std::string_view::npos) return;
    const size_t length = runLength(text, start);
    if (length == 0) {
      out += kRunStart;
      pos = start + 1;
      continue;
    }
    std::string_view run = text.substr(start + 1, length - 2);
    const size_t end = start + length - 1;
    while (!run.empty()) {
      size_t length = 0;
      const uint32_t cp = decodeUtf8(run, length);
      run.remove_prefix(length);
      const uint8_t byte = unicodeToCp437(cp);
      if (byte != 0) {
        out += char(byte);
      } else {
        out += transliterateToCp437(cp);
      }
    }
    pos = end + 1;
  }
}

}  // namespace platform
