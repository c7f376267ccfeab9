#include "base/text.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace proctor {
namespace {

// Eight bytes inline: the texts below are empty, inline, exactly full, or
// spilled onto the heap.
using SmallText = BasicText<8>;

const std::vector<std::string> kContents = {"", "abc", "12345678", "spilled onto the heap"};

SmallText make(const std::string& contents) {
  SmallText text;
  // Built in two appends, so that a spilled text has moved from its inline
  // bytes to the heap on the way.
  const std::size_t half = contents.size() / 2;
  text.append(std::string_view(contents).substr(0, half));
  text.append(std::string_view(contents).substr(half));
  return text;
}

// Assignments through references, so that self-assignment is not spelt out
// for the compiler to warn about.
void copy_assign(SmallText& to, const SmallText& from) { to = from; }
void move_assign(SmallText& to, SmallText& from) { to = std::move(from); }

void expect_text(const SmallText& text, const std::string& contents) {
  EXPECT_EQ(text.view(), contents);
  EXPECT_EQ(text.size(), contents.size());
  EXPECT_EQ(text.empty(), contents.empty());
}

TEST(TextTest, AppendsInlineAndSpillsWithoutLosingBytes) {
  SmallText text;
  std::string expected;
  for (const char* piece : {"ab", "", "cdef", "gh", "i", "jklmnopq"}) {
    text += std::string_view(piece);
    expected += piece;
    expect_text(text, expected);
  }
  text += 'r';
  expect_text(text, expected + "r");
  text.clear();
  expect_text(text, "");
  text += 'x';
  expect_text(text, "x");
}

TEST(TextTest, CopiesAreEqualAndIndependent) {
  for (const auto& source : kContents) {
    SCOPED_TRACE("source: " + source);
    SmallText original = make(source);
    SmallText constructed(original);
    expect_text(constructed, source);
    for (const auto& target : kContents) {
      SCOPED_TRACE("target: " + target);
      SmallText assigned = make(target);
      copy_assign(assigned, original);
      expect_text(assigned, source);
      // Growing the copy leaves the original alone, and the other way round.
      assigned += "+copy";
      expect_text(assigned, source + "+copy");
      expect_text(original, source);
    }
    original += "+original";
    expect_text(constructed, source);
  }
}

TEST(TextTest, MovesTakeTheBytesAndLeaveAnEmptyText) {
  for (const auto& source : kContents) {
    SCOPED_TRACE("source: " + source);
    SmallText moved_from = make(source);
    SmallText constructed(std::move(moved_from));
    expect_text(constructed, source);
    expect_text(moved_from, "");  // NOLINT(bugprone-use-after-move): the contract
    for (const auto& target : kContents) {
      SCOPED_TRACE("target: " + target);
      SmallText from = make(source);
      SmallText assigned = make(target);
      move_assign(assigned, from);
      expect_text(assigned, source);
      expect_text(from, "");
      // The moved-from text is usable again and shares nothing.
      from += "reused beyond eight";
      expect_text(from, "reused beyond eight");
      expect_text(assigned, source);
    }
  }
}

TEST(TextTest, SelfAssignmentKeepsTheText) {
  for (const auto& contents : kContents) {
    SCOPED_TRACE(contents);
    SmallText text = make(contents);
    copy_assign(text, text);
    expect_text(text, contents);
    move_assign(text, text);
    expect_text(text, contents);
    text += 'z';
    expect_text(text, contents + "z");
  }
}

}  // namespace
}  // namespace proctor
