#include "terminal/tparm.h"

#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace proctor {
namespace {

struct ExpandCase {
  std::string capability;
  TparmParams params;
  std::string expected;
};

std::string expand_ok(const std::string& capability, const TparmParams& params) {
  std::string out;
  auto expanded = expand_parameterized(capability, params, out);
  EXPECT_TRUE(expanded.has_value()) << "error: " << expanded.error().message();
  return out;
}

void check_cases(const std::vector<ExpandCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE("capability: " + c.capability);
    EXPECT_EQ(expand_ok(c.capability, c.params), c.expected);
  }
}

TEST(TparmTest, CopiesTextOutsideEscapes) {
  check_cases({
      {"", {}, ""},
      {"plain", {}, "plain"},
      {"\x1b[m", {}, "\x1b[m"},
      {"%%", {}, "%"},
      {"100%%done", {}, "100%done"},
      {"\x1b[J$<50>", {}, "\x1b[J$<50>"},
      {"a$<2/*>b", {}, "a$<2/*>b"},
      {std::string("a\0b", 3), {}, std::string("a\0b", 3)},
  });
}

TEST(TparmTest, PushesParametersAndPrintsIntegers) {
  check_cases({
      {"\x1b[3%p1%dm", {2}, "\x1b[32m"},
      {"%p1%d;%p2%d;%p3%d;%p4%d;%p5%d;%p6%d;%p7%d;%p8%d;%p9%d",
       {1, 2, 3, 4, 5, 6, 7, 8, 9},
       "1;2;3;4;5;6;7;8;9"},
      {"%p2%p1%d%d", {1, 2}, "12"},
      {"%p1%d", {-42}, "-42"},
      {"%p1%d", {INT_MIN}, "-2147483648"},
      {"%p1%o", {8}, "10"},
      {"%p1%x", {255}, "ff"},
      {"%p1%X", {255}, "FF"},
      {"%p1%x", {-1}, "ffffffff"},
      {"%p1%o", {-1}, "37777777777"},
      {"%p1%c", {'A'}, "A"},
      {"%p1%c", {0x141}, "A"},
      {"%p1%c", {0}, "\x80"},
      {"%p1%c", {256}, "\x80"},
  });
}

TEST(TparmTest, AppliesPrintfFlagsWidthAndPrecision) {
  check_cases({
      {"%p1%5d|", {42}, "   42|"},
      {"%p1%:-5d|", {42}, "42   |"},
      {"%p1%05d", {-42}, "-0042"},
      {"%p1%:+d", {5}, "+5"},
      {"%p1%:+d", {-5}, "-5"},
      {"%p1% d", {5}, " 5"},
      {"%p1%:+ d", {5}, "+5"},
      {"%p1%.3d", {7}, "007"},
      {"%p1%.0d", {0}, ""},
      {"%p1%.d", {0}, ""},
      {"%p1%5.3d", {-7}, " -007"},
      {"%p1%05.3d", {7}, "  007"},
      {"%p1%:-05d|", {7}, "7    |"},
      {"%p1%#o", {8}, "010"},
      {"%p1%#o", {0}, "0"},
      {"%p1%#.0o", {0}, "0"},
      {"%p1%#5.3o", {8}, "  010"},
      {"%p1%#x", {255}, "0xff"},
      {"%p1%#X", {255}, "0XFF"},
      {"%p1%#x", {0}, "0"},
      {"%p1%#06x", {255}, "0x00ff"},
      {"%p1%:-#6x|", {255}, "0xff  |"},
      {"%p1%:+x", {255}, "ff"},
      {"%p1%3x", {10}, "  a"},
      {"%p1%10000d", {1}, std::string(9999, ' ') + "1"},
  });
}

TEST(TparmTest, StringConversionOfANumberIsEmpty) {
  check_cases({
      {"[%p1%s]", {65}, "[]"},
      {"[%{5}%5s]", {}, "[     ]"},
      {"[%{5}%:-5s]", {}, "[     ]"},
      {"[%{5}%.2s]", {}, "[]"},
      {"%p1%l%d", {12345}, "0"},
  });
}

TEST(TparmTest, PushesConstants) {
  check_cases({
      {"%'a'%d", {}, "97"},
      {"%'%'%c", {}, "%"},
      {"%'''%d", {}, "39"},
      {"%'\xff'%d", {}, "255"},
      {"%{0}%d", {}, "0"},
      {"%{42}%d", {}, "42"},
      {"%{2147483647}%d", {}, "2147483647"},
      {"%{4294967296}%d", {}, "0"},
      {"%{4294967295}%d", {}, "-1"},
  });
}

TEST(TparmTest, Arithmetic) {
  check_cases({
      {"%p1%p2%+%d", {3, 4}, "7"},
      {"%p1%p2%-%d", {3, 4}, "-1"},
      {"%p1%p2%*%d", {3, 4}, "12"},
      {"%p1%p2%/%d", {7, 2}, "3"},
      {"%p1%p2%/%d", {-7, 2}, "-3"},
      {"%p1%p2%m%d", {7, 3}, "1"},
      {"%p1%p2%m%d", {-7, 3}, "-1"},
      {"%p1%p2%/%d", {7, 0}, "0"},
      {"%p1%p2%m%d", {7, 0}, "0"},
      {"%p1%p2%/%d", {INT_MIN, -1}, "-2147483648"},
      {"%p1%p2%m%d", {INT_MIN, -1}, "0"},
      {"%p1%p2%+%d", {INT_MAX, 1}, "-2147483648"},
      {"%p1%p2%-%d", {INT_MIN, 1}, "2147483647"},
      {"%p1%p2%*%d", {65536, 65536}, "0"},
      {"%p1%p2%*%d", {INT_MIN, -1}, "-2147483648"},
  });
}

TEST(TparmTest, BitwiseLogicalAndComparisonOperators) {
  check_cases({
      {"%p1%p2%&%d", {12, 10}, "8"},
      {"%p1%p2%|%d", {12, 10}, "14"},
      {"%p1%p2%^%d", {12, 10}, "6"},
      {"%p1%~%d", {0}, "-1"},
      {"%p1%!%d", {0}, "1"},
      {"%p1%!%d", {7}, "0"},
      {"%p1%p2%=%d", {3, 3}, "1"},
      {"%p1%p2%=%d", {3, 4}, "0"},
      {"%p1%p2%<%d", {-3, 2}, "1"},
      {"%p1%p2%<%d", {2, 2}, "0"},
      {"%p1%p2%>%d", {3, 2}, "1"},
      {"%p1%p2%>%d", {-3, 2}, "0"},
      {"%p1%p2%A%d", {2, 3}, "1"},
      {"%p1%p2%A%d", {2, 0}, "0"},
      {"%p1%p2%O%d", {0, 3}, "1"},
      {"%p1%p2%O%d", {0, 0}, "0"},
  });
}

TEST(TparmTest, VariablesAreSetReadAndStartAtZero) {
  check_cases({
      {"%ga%d", {}, "0"},
      {"%gZ%d", {}, "0"},
      {"%p1%Pa%p2%Pb%gb%ga%d%d", {1, 2}, "12"},
      {"%p1%PA%p2%Pa%gA%ga%d%d", {1, 2}, "21"},
      {"%p1%Pz%gz%gz%+%d", {21}, "42"},
  });
  // A fresh call sees zeroed variables again, static ones included.
  EXPECT_EQ(expand_ok("%gA%d%p1%PA", {5}), "0");
  EXPECT_EQ(expand_ok("%gA%d%p1%PA", {6}), "0");
}

TEST(TparmTest, IncrementsTheFirstTwoParametersOnce) {
  check_cases({
      {"%i%p1%d;%p2%d;%p3%d", {1, 2, 3}, "2;3;3"},
      {"%p1%i%p1%d%d", {1}, "21"},
      {"%i%i%p1%d", {7}, "8"},
      {"\x1b[%i%p1%d;%p2%dH", {0, 0}, "\x1b[1;1H"},
      {"%i%p1%d", {INT_MAX}, "-2147483648"},
  });
}

TEST(TparmTest, Conditionals) {
  check_cases({
      {"%?%p1%tyes%;", {1}, "yes"},
      {"%?%p1%tyes%;", {0}, ""},
      {"%?%p1%tyes%eno%;", {0}, "no"},
      {"%?%p1%tyes%eno%;!", {5}, "yes!"},
      {"%p1%tT%;", {1}, "T"},
      {"%?%p1%t%p2%d%e%p3%d%;", {1, 20, 30}, "20"},
      {"%?%p1%t%p2%d%e%p3%d%;", {0, 20, 30}, "30"},
      // Nested conditionals are skipped whole, also their %e.
      {"%?%p1%t%?%p2%ta%eb%;%ec%;", {1, 1}, "a"},
      {"%?%p1%t%?%p2%ta%eb%;%ec%;", {1, 0}, "b"},
      {"%?%p1%t%?%p2%ta%eb%;%ec%;", {0, 1}, "c"},
      {"%?%p1%t%?%p2%ta%eb%;x%;y", {0, 1}, "y"},
      // An escape that looks like a delimiter is skipped as a unit.
      {"%?%p1%t%'%'%c%%;%;.", {0}, "."},
      {"%?%p1%t%%e%eE%;", {0}, "E"},
      // The unterminated conditional runs to the end.
      {"%?%p1%tyes", {0}, ""},
      {"%?%p1%tyes%eno", {0}, "no"},
      {"%?%p1%tyes%eno", {1}, "yes"},
  });
}

TEST(TparmTest, ElseIfChains) {
  const std::string chain = "%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%e%p1%{3}%=%tthree%eother%;.";
  const std::vector<std::pair<std::int32_t, std::string>> cases = {
      {1, "one."}, {2, "two."}, {3, "three."}, {4, "other."}, {0, "other."}};
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(value);
    EXPECT_EQ(expand_ok(chain, {value}), expected);
  }
}

TEST(TparmTest, RealColourStrings) {
  const std::string xterm_setaf =
      "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m";
  const std::string linux_sgr =
      "\x1b[0;10%?%p1%t;7%;%?%p2%t;4%;%?%p3%t;7%;%?%p4%t;5%;%?%p5%t;2%;%?%p6%t;1%;m"
      "%?%p9%t\x0e%e\x0f%;";
  check_cases({
      {xterm_setaf, {1}, "\x1b[31m"},
      {xterm_setaf, {9}, "\x1b[91m"},
      {xterm_setaf, {200}, "\x1b[38;5;200m"},
      {linux_sgr, {}, "\x1b[0;10m\x0f"},
      {linux_sgr, {0, 1, 0, 0, 0, 1, 0, 0, 1}, "\x1b[0;10;4;1m\x0e"},
  });
}

struct ErrorCase {
  std::string capability;
  TparmParams params;
  std::string message;
};

TEST(TparmTest, RejectsMalformedStrings) {
  const std::string underflow = "pop from an empty parameter stack";
  const std::vector<ErrorCase> cases = {
      {"%d", {}, underflow},
      {"%c", {}, underflow},
      {"%s", {}, underflow},
      {"%l", {}, underflow},
      {"%Pa", {}, underflow},
      {"%p1%+", {}, underflow},
      {"%!", {}, underflow},
      {"%~", {}, underflow},
      {"%?%t%;", {}, underflow},
      {"%?%p1%t%d%;", {1}, underflow},
      {"%", {}, "lone % at the end"},
      {"abc%", {}, "lone % at the end"},
      {"%z", {}, "unknown % escape"},
      {"%5c", {}, "unknown % escape"},
      {"%:c", {}, "unknown % escape"},
      {"%#-5d", {}, "unknown % escape"},
      {"%5", {}, "unterminated % escape"},
      {"%:", {}, "unterminated % escape"},
      {"%p", {}, "%p without a parameter number 1 to 9"},
      {"%p0", {}, "%p without a parameter number 1 to 9"},
      {"%pa", {}, "%p without a parameter number 1 to 9"},
      {"%P", {}, "%P or %g without a variable name"},
      {"%p1%P1", {}, "%P or %g without a variable name"},
      {"%g", {}, "%P or %g without a variable name"},
      {"%g%", {}, "%P or %g without a variable name"},
      {"%'", {}, "unterminated %'c'"},
      {"%'a", {}, "unterminated %'c'"},
      {"%'ab'", {}, "unterminated %'c'"},
      {"%{", {}, "unterminated %{nn}"},
      {"%{12", {}, "unterminated %{nn}"},
      {"%{12x}", {}, "unterminated %{nn}"},
      {"%{}", {}, "unterminated %{nn}"},
      {"%{-1}", {}, "unterminated %{nn}"},
      {"%p1%10001d", {}, "field width or precision too large"},
      {"%p1%.10001d", {}, "field width or precision too large"},
      // Skipped branches are checked as well.
      {"%?%p1%t%z%;", {0}, "unknown % escape"},
      {"%?%p1%tx%e%p0%;", {1}, "%p without a parameter number 1 to 9"},
      {"%?%p1%tx%e%", {1}, "lone % at the end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("capability: " + c.capability);
    std::string out = "kept";
    auto expanded = expand_parameterized(c.capability, c.params, out);
    ASSERT_FALSE(expanded.has_value());
    EXPECT_EQ(expanded.error().kind(), IoError::Kind::kInvalidData);
    EXPECT_EQ(std::string(expanded.error().message()), c.message);
    EXPECT_EQ(out, "kept");
  }
}

TEST(TparmTest, StackHoldsSixtyFourValues) {
  std::string fill;
  for (int i = 0; i < 64; ++i) fill += "%p1";
  EXPECT_EQ(expand_ok(fill + "%d", {7}), "7");
  std::string out;
  auto overflow = expand_parameterized(fill + "%p1", {7}, out);
  ASSERT_FALSE(overflow.has_value());
  EXPECT_EQ(std::string(overflow.error().message()), "parameter stack overflow");
}

TEST(TparmTest, SkippedBranchesAreCheckedButNotRun) {
  // Nothing of a skipped branch touches the stack or the output.
  check_cases({
      {"%?%p1%t%d%d%+%c%Pa%l%;ok", {0}, "ok"},
      {"%?%p1%tx%e%p2%p3%p4%;%p5%d", {1, 2, 3, 4, 5}, "x5"},
      {"%?%p1%t%:-#5.2x%'%'%{12}%gZ%e%?%p2%t%;y%;", {0}, "y"},
  });
  const std::vector<ErrorCase> cases = {
      {"%?%p1%t%P1%;", {0}, "%P or %g without a variable name"},
      {"%?%p1%t%g%;", {0}, "%P or %g without a variable name"},
      {"%?%p1%t%'a%;", {0}, "unterminated %'c'"},
      {"%?%p1%t%{1x}%;", {0}, "unterminated %{nn}"},
      {"%?%p1%t%10001d%;", {0}, "field width or precision too large"},
      {"%?%p1%t%:%;", {0}, "unknown % escape"},
      {"%?%p1%t%5", {0}, "unterminated % escape"},
      {"%?%p1%tx%e%?%p2%t%;%z%;", {1}, "unknown % escape"},
      // The first error from the left counts, in a branch taken or not.
      {"%?%p1%t%d%e%z%;", {1}, "pop from an empty parameter stack"},
      {"%?%p1%t%z%e%d%;", {0}, "unknown % escape"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("capability: " + c.capability);
    std::string out = "kept";
    auto expanded = expand_parameterized(c.capability, c.params, out);
    ASSERT_FALSE(expanded.has_value());
    EXPECT_EQ(std::string(expanded.error().message()), c.message);
    EXPECT_EQ(out, "kept");
  }
}

TEST(TparmTest, LongExpansions) {
  const std::string text(1000, 'x');
  check_cases({
      {text + "%p1%d" + text, {42}, text + "42" + text},
      {std::string(200, 'y') + "%p1%100d", {7}, std::string(200, 'y') + std::string(99, ' ') + "7"},
      {std::string(255, 'z') + "%p1%:-3d|", {7}, std::string(255, 'z') + "7  |"},
  });
  // A failure after much output still leaves the string as it was.
  std::string out = "kept";
  auto expanded = expand_parameterized(text + "%p1%9999d" + text + "%d", {1}, out);
  ASSERT_FALSE(expanded.has_value());
  EXPECT_EQ(std::string(expanded.error().message()), "pop from an empty parameter stack");
  EXPECT_EQ(out, "kept");
}

TEST(TparmTest, AppendsToExistingOutput) {
  std::string out = "before:";
  ASSERT_TRUE(expand_parameterized("%p1%d", {3}, out).has_value());
  EXPECT_EQ(out, "before:3");
}

// The written-out forms of setaf give exactly what the interpreter gives,
// for every colour a terminal may have and past the 16-colour edges.
TEST(KnownSetaf, MatchesTheInterpreterForEveryColour) {
  const std::string forms[] = {
      "\x1b[3%p1%dm",
      "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m",
  };
  for (const std::string& form : forms) {
    for (std::int32_t color :
         {0, 1, 7, 8, 9, 15, 16, 17, 99, 100, 255, 256, 1000, 65535, INT_MAX}) {
      SCOPED_TRACE(form + " with " + std::to_string(color));
      std::string interpreted = "before";
      ASSERT_TRUE(expand_parameterized(form, {color, 0, 0, 0, 0, 0, 0, 0, 0}, interpreted));
      std::string written = "before";
      ASSERT_TRUE(expand_known_setaf(form, color, written));
      EXPECT_EQ(written, interpreted);
    }
  }
}

TEST(KnownSetaf, LeavesOtherFormsToTheInterpreter) {
  for (const std::string form : {"\x1b[3%p1%dm ", "\x1b[38;5;%p1%dm", "", "\x1b[3%p2%dm"}) {
    std::string out = "kept";
    EXPECT_FALSE(expand_known_setaf(form, 3, out)) << form;
    EXPECT_EQ(out, "kept");
  }
  std::string out;
  EXPECT_FALSE(expand_known_setaf("\x1b[3%p1%dm", -1, out));
  EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace proctor
