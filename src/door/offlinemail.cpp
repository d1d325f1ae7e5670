#include "door/offlinemail.h"

#include <vector>

#include "common/msgfile.h"
#include "common/number.h"
#include "common/words.h"
#include "door/foundlist.h"
#include "platform/dosfile.h"

int packFoundMail(const DoorSettings& settings, QwkPacket& packet, FoundPacket& found) {
  platform::DosFile list;
  if (int code = list.open(settings.foundListFile, platform::DosFile::Access::kRead)) return code;
  uint64_t size = 0;
  if (int code = list.size(&size)) return code;
  const uint64_t records = std::min<uint64_t>(size / kFoundRecordSize, kFoundListLimit);
  MessageRecord msg;
  for (uint64_t r = 0; r < records; ++r) {
    uint8_t bytes[kFoundRecordSize];
    if (int code = list.readExact(bytes, sizeof bytes)) return code;
    FoundRecord record;
    decodeFoundRecord(bytes, &record);
    if (readMessage(record.msgPath, msg) != 0) {
      ++found.leftOut;
      continue;
    }
    const uint16_t conference = areaNumberOf(record.areaName).value_or(0);
    int32_t number = 0;
    convertNumber(messageNumberText(record.msgPath), &number);
    packet.addConference(conference, areaTitleOf(record.areaName));
    const bool personal = upperCase(msg.toName) != settings.broadcastName;
    packet.addMessage(conference, uint32_t(number < 0 ? 0 : number), msg, personal);
    if (personal) found.toMark.push_back(record.msgPath);
  }
  return 0;
}

int markPacketReceived(const std::vector<std::string>& paths, platform::Clock& clock) {
  int first = 0;
  for (const std::string& path : paths) {
    MessageRecord header;
    const int code = updateHeader(path, header, [](MessageRecord& m) { m.attribute |= kMsgReceived; }, clock);
    if (first == 0) first = code;
  }
  return first;
}
