// GoogleTest's matchers, through <gmock/gmock.h>: passing, then failing.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>

using ::testing::_;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Gt;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Key;
using ::testing::Not;
using ::testing::Optional;
using ::testing::Pair;
using ::testing::SizeIs;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

TEST(Matchers, Containers) {
  const std::vector<int> primes = {2, 3, 5, 7};
  // Needs one entry per element, in order; an entry may be a plain value or a matcher, and 7 meets
  // Gt(6).
  EXPECT_THAT(primes, ElementsAre(2, 3, 5, Gt(6)));
  // The same elements in another order, which this matcher accepts.
  EXPECT_THAT(primes, UnorderedElementsAre(7, 5, 3, 2));
  EXPECT_THAT(primes, Contains(5));
  EXPECT_THAT(primes, SizeIs(4)) << "four primes below ten";
  const std::map<std::string, int> ages = {{"ada", 36}, {"alan", 41}};
  EXPECT_THAT(ages, Contains(Pair("ada", _)));
  EXPECT_THAT(ages, Not(Contains(Key("grace"))));
  // Fails at the third element, which is 5.
  EXPECT_THAT(primes, ElementsAre(2, 3, 4, 7));
  // Fatal, so the line below does not run.
  ASSERT_THAT(primes, IsEmpty()) << "the list was expected to be empty";
  std::puts("not reached");
}

TEST(Matchers, TextAndOptionals) {
  const std::string greeting = "hello, world";
  EXPECT_THAT(greeting, AllOf(StartsWith("hello"), HasSubstr("world")));
  const std::optional<int> answer = 42;
  // Holds only if the optional has a value and that value matches.
  EXPECT_THAT(answer, Optional(42));
  EXPECT_THAT(greeting, HasSubstr("moon"));
}

TEST(Matchers, DeathWithAMatcher) {
  // A matcher in place of a pattern is applied to what the child wrote to stderr.
  EXPECT_DEATH(
      {
        std::fputs("fatal: disk full\n", stderr);
        std::abort();
      },
      HasSubstr("disk full"));
  const auto out_of_memory = [] {
    std::fputs("fatal: out of memory\n", stderr);
    std::abort();
  };
  // The child dies as asked, but the matcher does not find "disk full" in its output.
  EXPECT_DEATH(out_of_memory(), HasSubstr("disk full"));
}
