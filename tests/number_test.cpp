#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "compiler/messagenumber.h"

namespace {

struct NumberCase {
  const char* text;
  bool isNumber;
  // 0 for a rejected text. Eight hex digits fill the 32-bit pattern, so $FFFFFFFF is -1, while
  // decimal 2147483648 is refused.
  int32_t value;
};

// Accepted and rejected texts of the number conversion.
const NumberCase kNumberCases[] = {
    {"0", true, 0},
    {"1", true, 1},
    {"123", true, 123},
    {"007", true, 7},
    {"   42", true, 42},
    {"+5", true, 5},
    {"-5", true, -5},
    {"  -12", true, -12},
    {"2147483647", true, 2147483647},
    {"2147483648", false, 0},
    {"99999999999", false, 0},
    {"-2147483647", true, -2147483647},
    {"$FF", true, 255},
    {"$ff", true, 255},
    {"$1a", true, 26},
    {"-$10", true, -16},
    {"$7FFFFFFF", true, 2147483647},
    {"$FFFFFFFF", true, -1},
    {"$80000000", true, INT32_MIN},
    {"$123456789", false, 0},
    {"$", false, 0},
    {"$G", false, 0},
    {"", false, 0},
    {"   ", false, 0},
    {"+", false, 0},
    {"-", false, 0},
    {"abc", false, 0},
    {"12a", false, 0},
    {"12 ", false, 0},
    {"1 2", false, 0},
    {"1.5", false, 0},
    {"0x10", false, 0},
    {"+-1", false, 0},
    {"\t1", false, 0},
};

TEST(ConvertNumber, AcceptsDecimalAndDollarHexOnly) {
  for (const NumberCase& c : kNumberCases) {
    // No row expects 12345, so a rejected text passes only when the call really writes 0.
    int32_t value = 12345;
    EXPECT_EQ(convertNumber(c.text, &value), c.isNumber) << "text '" << c.text << "'";
    EXPECT_EQ(value, c.value) << "text '" << c.text << "'";
  }
}

TEST(CappedDecimal, TakesDigitsOnlyAndCapsTheirValue) {
  // Values above the cap give the cap: 256 becomes 255, and so do 26 nines, a value that 64 bits
  // cannot hold.
  const std::pair<const char*, std::optional<uint64_t>> cases[] = {
      {"0", 0},
      {"007", 7},
      {"254", 254},
      {"255", 255},
      {"256", 255},
      {"99999999999999999999999999", 255},
      {"", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"+5", std::nullopt},
      {"-5", std::nullopt},
      {"$10", std::nullopt},
      {"1a", std::nullopt},
  };
  for (const auto& [text, value] : cases)
    EXPECT_EQ(cappedDecimal(text, 255), value) << "text '" << text << "'";
}

struct MessageNameCase {
  const char* name;
  int32_t number;
  bool indexed;  // the mail index can hold the number
};

// 65537 cut to 16 bits would be 1 and -32769 would be 32767, so these rows fail if the number is
// narrowed before the check. A name without a number gives 0, which fits the index.
const MessageNameCase kMessageNames[] = {
    {"1.MSG", 1, true},
    {"12.msg", 12, true},
    {"32767.MSG", 32767, true},
    {"32768.MSG", 32768, false},
    {"65535.MSG", 65535, false},
    {"65537.MSG", 65537, false},
    {"README.MSG", 0, true},
    {"12A.MSG", 0, true},
    {".MSG", 0, true},
    {"12", 12, true},
    {"$10.MSG", 16, true},
    {"12.MSG.BAK", 12, true},
    {"-3.MSG", -3, true},
    {"-32768.MSG", -32768, true},
    {"-32769.MSG", -32769, false},
};

TEST(MessageNumberOf, GivesTheWholeNumberAndZeroForNoNumberAndOnlySixteenBitsFitTheIndex) {
  for (const MessageNameCase& c : kMessageNames) {
    EXPECT_EQ(messageNumberOf(c.name), c.number) << c.name;
    EXPECT_EQ(fitsMailIndex(messageNumberOf(c.name)), c.indexed) << c.name;
  }
}

}  // namespace
