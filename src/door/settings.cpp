#include "door/settings.h"

#include <cstdlib>
#include <string_view>

#include "common/configfile.h"
#include "common/configkeys.h"
#include "common/lastcaller.h"
#include "common/mailindex.h"
#include "common/number.h"
#include "common/report.h"
#include "common/screen.h"
#include "common/text.h"
#include "common/words.h"
#include "door/qwkpacket.h"
#include "platform/dosfile.h"
#include "platform/process.h"

namespace {

bool isYes(const std::string& value) { return value == "YES"; }

// LOCK_GROUP_PRIV takes a privilege name; anything else keeps the level.
void setLockGroupPriv(DoorSettings& s, const std::string& value) {
  if (std::optional<uint8_t> level = namedPrivilege(value)) s.lockGroupPriv = *level;
}

// A number of seconds from 1 to 65535; anything else keeps the time-out.
void setInactivitySeconds(DoorSettings& s, const std::string& value) {
  int32_t seconds = 0;
  if (convertNumber(value, &seconds) && seconds > 0 && seconds <= 65535) {
    s.inactivitySeconds = uint16_t(seconds);
  }
}

// Sets utf8 from a CALLER_CHARSET value: CP437 or UTF8 (UTF-8 too), in any
// case; any other value leaves it as it is.
void setCharset(bool& utf8, const std::string& value) {
  const std::string word = upperCase(value);
  if (word == "CP437") utf8 = false;
  if (word == "UTF8" || word == "UTF-8") utf8 = true;
}

void setCallerCharset(DoorSettings& s, const std::string& value) { setCharset(s.callerUtf8, value); }

// REPLY_CHARSET, as CALLER_CHARSET.
void setReplyCharset(DoorSettings& s, const std::string& value) { setCharset(s.replyUtf8, value); }

// QUOTE_STYLE (upper-cased): PLAIN or INITIALS; any other value keeps the
// style.
void setQuoteStyle(DoorSettings& s, const std::string& value) {
  if (value == "PLAIN") s.quoteStyle = QuoteStyle::kPlain;
  if (value == "INITIALS") s.quoteStyle = QuoteStyle::kInitials;
}

constexpr auto kOne = ConfigValue::kOneWord;
constexpr auto kRest = ConfigValue::kRestOfLine;
constexpr auto kAsWritten = ConfigCase::kAsWritten;
constexpr auto kUpper = ConfigCase::kUpper;

}  // namespace

std::vector<ConfigKey> doorConfigKeys(DoorSettings& s) {
  // The effects of a row set fields of s.
  const auto set = [&s](void (*effect)(DoorSettings&, const std::string&)) {
    return [&s, effect](const std::string& v) { effect(s, v); };
  };
  return {
      {"LOGFILE", kOne, kAsWritten, kConfigPathLimit, &s.logFileName,
       [&s](const std::string& v) { s.logEnabled = v != "NONE"; }},
      {"YOUR_NAME", kRest, kUpper, 35, &s.sysOpName},
      {"SYSOP_MSG_AREA", kOne, kAsWritten, 3, &s.sysOpAreaText},
      {"SYSTEMNAME", kRest, kUpper, 72, &s.systemName},
      {"BROADCASTNAME", kRest, kUpper, 50, &s.broadcastName},
      {"ORIGINLINE", kRest, kAsWritten, 50, &s.originLine},
      {"ZONENETNODENR", kOne, kUpper, 20, &s.nodeAddress},
      {"COMPORT", kOne, kUpper, 1, &s.comPortText},
      {"DELETE_MESSAGES", kOne, kUpper, 255, nullptr,
       [&s](const std::string& v) { s.deleteMessages = isYes(v); }},
      {"LASTUSENAME", kOne, kUpper, kConfigPathLimit, &s.lastUserFileName},
      {"PATH_TO_OPUS", kOne, kUpper, kConfigPathLimit, &s.opusPath},
      {"PATH_TO_QUILMAIL", kOne, kUpper, kConfigPathLimit, &s.mailPath},
      {"PATH_TO_SYSTEMDAT", kOne, kUpper, kConfigPathLimit, &s.systemDatPath},
      {"PATH_NAME_ECHOTOSS", kOne, kUpper, kConfigPathLimit, &s.echoTossLogName},
      {"USE_ECHOTOSS", kOne, kUpper, 32, nullptr, [&s](const std::string& v) { s.useEchoToss = isYes(v); }},
      // Host key: message 1 of an echo area is the tosser's high-water mark
      // unless the value is NO.
      {"ECHO_HIGHWATER", kOne, kUpper, 255, nullptr,
       [&s](const std::string& v) { s.echoHighWater = v != "NO"; }},
      {"SEARCHING...", kRest, kAsWritten, 50, &s.searchingText,
       [&s](const std::string&) { s.searchingTextSet = true; }},
      {"BROADCAST", kOne, kUpper, 255, nullptr, [&s](const std::string& v) { s.askBroadcast = isYes(v); }},
      {"CHECK_PRIV_ALWAYS", kOne, kUpper, 255, nullptr,
       [&s](const std::string& v) { s.checkPrivAlways = isYes(v); }},
      {"LOCK_GROUP", kOne, kUpper, 255, nullptr, [&s](const std::string& v) { s.lockGroup = isYes(v); }},
      {"LOCK_GROUP_PRIV", kOne, kUpper, 20, nullptr, set(setLockGroupPriv)},
      {"LOCK_GROUP_STR", kRest, kAsWritten, 79, &s.lockGroupText},
      // Host keys: which line COMPORT names, and the inactivity time-out.
      {"QUILMAIL_LINE", kOne, kAsWritten, 255, &s.lineName},
      {"QUILMAIL_TIMEOUT", kOne, kAsWritten, 255, nullptr, set(setInactivitySeconds)},
      {"CALLER_CHARSET", kOne, kAsWritten, 255, nullptr, set(setCallerCharset)},
      {"REPLY_CHARSET", kOne, kAsWritten, 255, nullptr, set(setReplyCharset)},
      {"REPLY_KLUDGES", kOne, kUpper, 255, nullptr,
       [&s](const std::string& v) { s.replyKludges = isYes(v); }},
      // Host key: the quote marks of a reply, " > " or the author's initials.
      {"QUOTE_STYLE", kOne, kUpper, 255, nullptr, set(setQuoteStyle)},
      // Host keys of a multi-node board: the DOOR32.SYS drop file and the node.
      {"QUILMAIL_DROPFILE", kOne, kAsWritten, kConfigPathLimit, &s.dropFileName},
      {"QUILMAIL_NODE", kOne, kAsWritten, 255, &s.nodeText},
      // Host key: the board's id in its offline-mail packets.
      {"QWK_BBSID", kOne, kUpper, 255, &s.qwkBbsId},
  };
}

namespace {

// The environment variable that overrides key, nullptr when it is unset or
// empty; a value the key cannot take is named on standard error as a line
// of the configuration is.
const char* environmentValue(RunContext& run, std::string_view key) {
  const char* value = std::getenv(std::string(key).c_str());
  if (value == nullptr || *value == '\0') return nullptr;
  if (const KnownKey* known = findKnownKey(key)) {
    const std::string complaint = configValueComplaint(*known, upperCase(value), upperCase(value));
    if (!complaint.empty()) {
      run.report.noteToSysop(std::string(known->name) + " " + value + " of the environment " + complaint);
    }
  }
  return value;
}

}  // namespace

std::vector<std::string> readConfig(RunContext& run, DoorSettings& s, const std::string& path) {
  s.searchingTextSet = false;
  s.dropFileName.clear();
  s.nodeText.clear();
  s.comPortText.clear();
  s.qwkBbsId.clear();
  const std::vector<ConfigKey> keys = doorConfigKeys(s);
  std::vector<std::string> keysRead = readConfigFile(run, path, keys);
  // One configuration serves every node; a node's environment may ask for
  // another character set or another inactivity time-out.
  if (const char* charset = environmentValue(run, "CALLER_CHARSET")) setCallerCharset(s, charset);
  if (const char* seconds = environmentValue(run, "QUILMAIL_TIMEOUT")) setInactivitySeconds(s, seconds);
  // A file that holds no key at all is no configuration: say so before the
  // comport error would.
  requireConfigKeys(run, path, keysRead, {});

  if (s.comPortText.size() != 1 || s.comPortText[0] < '0' || s.comPortText[0] > '9') {
    run.screen.clear();
    run.screen.line("Comport Error in : " + path + ", 0=COM1, 1=COM2 etc, etc.");
    platform::endRun(1);
  }
  s.comPort = uint16_t(s.comPortText[0] - '0');

  dropTrailingBackslash(s.opusPath);
  dropTrailingBackslash(s.mailPath);
  deriveMailFiles(s);
  s.qwkBbsId = qwkBbsId(s.qwkBbsId, s.systemName);
  return keysRead;
}

void deriveMailFiles(DoorSettings& s) {
  // The whole folder and the whole file name, as the compiler derives them,
  // so that both programs always name the same files.
  s.mailDataFile = mailFolderFile(s.mailPath, kMailDataName);
  s.mailIndexFile = mailFolderFile(s.mailPath, kMailIndexName);
  s.foundListFile = s.mailPath + "\\QUILFND.DAT";
  s.areaTableFile = mailFolderFile(s.mailPath, kAreaTableName);
  s.quoteFile = s.mailPath + "\\QUILQUOT.CSA";
  s.foundScreenBase = s.mailPath + "\\QUIL_YES.";
  s.noMailScreenBase = s.mailPath + "\\QUIL_NO.";
}

namespace {

// The folder of node's own work files: mailPath + "\NODE" and the number.
std::string nodeFolder(const std::string& mailPath, uint8_t node) {
  return mailPath + "\\NODE" + std::to_string(node);
}

}  // namespace

void useNodeFiles(RunContext& run, DoorSettings& s, uint8_t node) {
  const std::string folder = nodeFolder(s.mailPath, node);
  run.report.reportFileError(run.disk.makeOwnFolder(folder).code(), folder);
  s.foundListFile = folder + "\\QUILFND.DAT";
  s.quoteFile = folder + "\\QUILQUOT.CSA";
}
