/*
 * Holds the fixed table of configuration keys and answers from it whether a word is a key, which
 * key a misspelt word comes closest to, and why a value does not fit its key. findKnownKey
 * supplies the row that configValueComplaint needs, and the row's syntax and kept text shape the
 * complaint. nearestKnownKey serves words without a row by measuring them against the whole table.
 * The table is constant and no call changes state, so the functions can be called in any order.
 */
#include "common/configkeys.h"

#include <algorithm>
#include <vector>

#include "common/number.h"

namespace {

constexpr uint8_t kDoor = kReadByDoor;
constexpr uint8_t kComp = kReadByCompiler;
constexpr uint8_t kBoth = kReadByBoth;
constexpr KeySyntax kAny = KeySyntax::kAny;
constexpr KeySyntax kYes = KeySyntax::kYes;

// A row whose syntax keeps the earlier value needs the fourth field, because configValueComplaint
// puts it straight before "is kept". Row order also matters to nearestKnownKey, which settles ties
// by it.
constexpr KnownKey kKnownKeys[] = {
    {"PATH_TO_OPUS", kBoth, kAny},
    {"PATH_TO_SYSTEMDAT", kBoth, kAny},
    {"PATH_TO_QUILMAIL", kBoth, kAny},
    {"LASTUSENAME", kDoor, kAny},
    {"SYSTEMDATNRSDEC_1", kComp, kAny},
    {"SYSTEMDATNRSDEC_2", kComp, kAny},
    {"LOGFILE", kBoth, kAny},
    {"YOUR_NAME", kDoor, kAny},
    {"SYSOP_MSG_AREA", kDoor, kAny},
    {"SYSTEMNAME", kDoor, kAny},
    {"ZONENETNODENR", kDoor, kAny},
    {"ORIGINLINE", kDoor, kAny},
    {"COMPORT", kDoor, kAny},
    {"BROADCASTNAME", kBoth, kAny},
    {"BROADCAST", kDoor, kYes},
    {"SEARCHING...", kDoor, kAny},
    {"DELETE_MESSAGES", kDoor, kYes},
    {"CHECK_PRIV_ALWAYS", kDoor, kYes},
    {"LOCK_GROUP", kDoor, kYes},
    {"LOCK_GROUP_PRIV", kDoor, KeySyntax::kPrivilege, "the lock-group privilege before it (none unless set)"},
    {"LOCK_GROUP_STR", kDoor, kAny},
    {"PATH_NAME_ECHOTOSS", kBoth, kAny},
    {"USE_ECHOTOSS", kBoth, kYes},
    {"DELETE_ECHOTOSS", kComp, kYes},
    {"ECHO_HIGHWATER", kBoth, KeySyntax::kNotNo},
    {"QUILMAIL_LINE", kDoor, kAny},
    {"QUILMAIL_TIMEOUT", kDoor, KeySyntax::kSeconds, "the time-out before it (180 unless set)"},
    {"QUILMAIL_DROPFILE", kDoor, kAny},
    {"QUILMAIL_NODE", kDoor, kAny},
    {"CALLER_CHARSET", kDoor, KeySyntax::kCharset, "the character set before it (CP437 unless set)"},
    {"REPLY_CHARSET", kDoor, KeySyntax::kCharset, "the reply character set before it (CP437 unless set)"},
    {"REPLY_KLUDGES", kDoor, kYes},
    {"QUOTE_STYLE", kDoor, KeySyntax::kQuoteStyle, "the quote style before it (PLAIN unless set)"},
    {"QWK_BBSID", kDoor, kAny},
};

// Letters changed, added or dropped, and two neighbours swapped, to turn a
// into b (the optimal string alignment distance).
size_t editDistance(std::string_view a, std::string_view b) {
  // d[i][j] is the distance between the first i letters of a and the first j of b; the extra row
  // and column stand for empty prefixes.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] =
          std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // The bounds keep i - 2 and j - 2 from wrapping below zero. LOGFLIE against LOGFILE costs 1
      // here, where two replacements would cost 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::span<const KnownKey> knownConfigKeys() { return kKnownKeys; }

// The match is exact and case-sensitive. The pointer leads into the constant table, so it stays
// valid and must not be freed.
const KnownKey* findKnownKey(std::string_view key) {
  for (const KnownKey& k : kKnownKeys) {
    if (k.name == key) return &k;
  }
  return nullptr;
}

std::string nearestKnownKey(std::string_view word) {
  // A third of the key's letters may be wrong, at least one and at most 3.
  const size_t nearEnough = std::clamp<size_t>(word.size() / 3, 1, 3);
  const KnownKey* best = nullptr;
  // Starting one above the limit lets the strict comparison below accept only distances within it,
  // and the earlier row wins a tie. Seven letters give 7 / 3 = 2, so a key 3 changes away is not
  // suggested.
  size_t bestDistance = nearEnough + 1;
  for (const KnownKey& k : kKnownKeys) {
    const size_t distance = editDistance(word, k.name);
    if (distance < bestDistance) {
      best = &k;
      bestDistance = distance;
    }
  }
  return best != nullptr ? std::string(best->name) : std::string();
}

std::string configValueComplaint(const KnownKey& key, std::string_view value, std::string_view taken) {
  switch (key.syntax) {
    case KeySyntax::kAny:
      return {};
    case KeySyntax::kYes:
    case KeySyntax::kNotNo: {
      if (value == "YES" || value == "NO") return {};
      // The verdict rests on taken, not value: if YESS was stored cut to YES, a kYes key reports
      // that YES is taken.
      const bool yes = key.syntax == KeySyntax::kYes ? taken == "YES" : taken != "NO";
      return std::string("is neither YES nor NO; ") + (yes ? "YES" : "NO") + " is taken";
    }
    case KeySyntax::kSeconds: {
      int32_t seconds = 0;
      // Text that does not convert, 0 and 65536 all fall through to the complaint.
      if (convertNumber(value, &seconds) && seconds >= 1 && seconds <= 65535) return {};
      return "is no number of seconds from 1 to 65535; " + std::string(key.kept) + " is kept";
    }
    case KeySyntax::kPrivilege:
      if (value == "TWIT" || value == "DISGRACE" || value == "NORMAL" || value == "WORTHY") return {};
      return "is none of TWIT, DISGRACE, NORMAL, WORTHY; " + std::string(key.kept) + " is kept";
    case KeySyntax::kCharset:
      if (value == "CP437" || value == "UTF8" || value == "UTF-8") return {};
      return "is neither CP437 nor UTF8; " + std::string(key.kept) + " is kept";
    case KeySyntax::kQuoteStyle:
      if (value == "PLAIN" || value == "INITIALS") return {};
      return "is neither PLAIN nor INITIALS; " + std::string(key.kept) + " is kept";
  }
  // Reached only when syntax matches no case above; such a row draws no complaint.
  return {};
}
