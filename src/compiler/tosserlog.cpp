#include "compiler/tosserlog.h"

bool TagList::contains(std::string_view tag) const {
  for (int i = 0; i < count; ++i) {
    if (tags[i] == tag) return true;
  }
  return false;
}

void TagCollector::endLine() {
  if (list_.count < kMaxTosserTags) list_.tags[list_.count++] = line_;
  line_.clear();
  lineStarted_ = false;
}

bool TagCollector::feed(std::string_view bytes) {
  for (char c : bytes) {
    if (ended_ || list_.count >= kMaxTosserTags) return false;
    bool wasCr = afterCr_;
    afterCr_ = false;
    if (c == '\n' && wasCr) continue;  // the LF of a CR LF
    if (c == '\x1a') {
      finish();
      return false;
    }
    if (c == '\r' || c == '\n') {
      afterCr_ = c == '\r';
      endLine();
      continue;
    }
    lineStarted_ = true;
    if (line_.size() < kTosserTagLength) line_ += c;
  }
  return !ended_ && list_.count < kMaxTosserTags;
}

void TagCollector::finish() {
  if (ended_) return;
  ended_ = true;
  if (lineStarted_) endLine();
}
