#include "base/utf8.h"

#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace proctor {
namespace {

TEST(Utf8, StrictValidity) {
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ascii", true},
      {std::string("nul\0inside", 10), true},
      {"\xc2\x80", true},           // U+0080
      {"\xdf\xbf", true},           // U+07FF
      {"\xe0\xa0\x80", true},       // U+0800
      {"\xed\x9f\xbf", true},       // U+D7FF
      {"\xee\x80\x80", true},       // U+E000
      {"\xef\xbf\xbf", true},       // U+FFFF
      {"\xf0\x90\x80\x80", true},   // U+10000
      {"\xf4\x8f\xbf\xbf", true},   // U+10FFFF
      {"\x80", false},              // lone continuation
      {"\xc0\x80", false},          // overlong NUL
      {"\xc1\xbf", false},          // overlong
      {"\xe0\x9f\xbf", false},      // overlong three-byte
      {"\xf0\x8f\xbf\xbf", false},  // overlong four-byte
      {"\xed\xa0\x80", false},      // U+D800, a surrogate
      {"\xed\xbf\xbf", false},      // U+DFFF
      {"\xf4\x90\x80\x80", false},  // U+110000
      {"\xf5\x80\x80\x80", false},
      {"\xff", false},
      {"\xc3", false},      // truncated
      {"\xe2\x82", false},  // truncated
      {"ok\xe2\x82", false},
      {"\xe2\x28\xa1", false},  // bad continuation
      {"\xf0\x90\x80\x28", false},
      // Long runs, where ASCII is checked eight bytes at a time.
      {"abcdefgh\xff", false},
      {"abcdefghijklmnop\xc3\xa9", true},
      {"abcdefghijklmno\xc3", false},
      {"\xc3\xa9"
       "abcdefghijklmnopqrstuvwxyz",
       true},
      {"abcdefg\xe2\x82\xac"
       "abcdefgh",
       true},
      {"abcdefg\xed\xa0\x80"
       "abcdefgh",
       false},
      {"0123456789abcdef0123456789abcdef\x80", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(is_valid_utf8(c.text), c.valid);
  }
}

TEST(Utf8, SequenceLengthOfEveryKindOfLeadByte) {
  // The first character of each text, whose length is the expected one.
  const std::string texts[] = {
      std::string("\0", 1),
      "a",
      "\x7f",
      "\xc2\x80",
      "\xc3\xa9x",
      "\xdf\xbf",
      "\xe0\xa0\x80",
      "\xe2\x82\xac",
      "\xed\x9f\xbf",
      "\xef\xbf\xbf",
      "\xf0\x90\x80\x80",
      "\xf0\x9f\x98\x80",
      "\xf4\x8f\xbf\xbf",
  };
  const std::size_t lengths[] = {1, 1, 1, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4};
  static_assert(std::size(texts) == std::size(lengths));
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    SCOPED_TRACE(testing::PrintToString(texts[i]));
    const std::size_t length = utf8_sequence_length(static_cast<unsigned char>(texts[i][0]));
    EXPECT_EQ(length, lengths[i]);
    // The character alone is valid; any shorter prefix of it is not.
    ASSERT_LE(length, texts[i].size());
    EXPECT_TRUE(is_valid_utf8(texts[i].substr(0, length)));
    if (length > 1) {
      EXPECT_FALSE(is_valid_utf8(texts[i].substr(0, length - 1)));
    }
  }
}

}  // namespace
}  // namespace proctor
