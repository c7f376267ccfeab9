// GoogleTest's ways of shaping a suite: fixtures with their suite-wide set-up,
// an environment, value- and type-parameterised tests, and the helpers
// suites use to know where they are.
#include <cstdio>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace {

int g_environment_set_up = 0;

class CountingEnvironment : public testing::Environment {
 public:
  void SetUp() override { ++g_environment_set_up; }
};

// Initialised before main runs, so the environment is registered before the tests start.
// GoogleTest takes ownership of the object, so nothing here deletes it.
testing::Environment* const g_environment =
    testing::AddGlobalTestEnvironment(new CountingEnvironment);

class Journal : public testing::Test {
 protected:
  // Runs before the first test of the suite, when no fixture object exists, so both it and its
  // counter are static.
  static void SetUpTestSuite() { ++suite_set_up; }

  void SetUp() override { entries.push_back("opened"); }
  // Runs after a failed body as well, so the failing test below still prints its line, with 2
  // entries.
  void TearDown() override { std::printf("journal closed with %zu entries\n", entries.size()); }

  static int suite_set_up;
  std::vector<std::string> entries;
};

int Journal::suite_set_up = 0;

}  // namespace

TEST_F(Journal, StartsWithTheOpeningEntry) {
  // Fatal, because entries[0] below must not be read from an empty vector.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0], "opened");
  // Once in this process, however many of its tests run here.
  EXPECT_EQ(suite_set_up, 1);
  EXPECT_EQ(g_environment_set_up, 1);
}

TEST_F(Journal, FailsAndStillTearsDown) {
  entries.push_back("written");
  // SetUp added "opened" and the body "written", so the size is 2 and the check fails.
  EXPECT_EQ(entries.size(), 3u);
}

class FailingSetUp : public testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test's body from running.
  void SetUp() override { ASSERT_TRUE(false) << "cannot open the journal"; }
};

TEST_F(FailingSetUp, BodyDoesNotRun) { std::puts("not reached"); }

TEST(Helpers, KnowTheRunningTest) {
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  // Fatal, because the lines below go through the pointer.
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(info->test_suite_name(), "Helpers");
  EXPECT_STREQ(info->name(), "KnowTheRunningTest");
  // Null for a plain TEST, which has no parameter.
  EXPECT_EQ(info->value_param(), nullptr);
}

TEST(Helpers, TempDirAndCapturedOutput) {
  const std::string path = testing::TempDir() + "proctor_googletest_example.txt";
  // The temporary stream closes at the end of this statement, so the text is in the file before it
  // is read back.
  std::ofstream(path) << "kept";
  std::string read;
  std::ifstream(path) >> read;
  EXPECT_EQ(read, "kept");
  std::remove(path.c_str());

  testing::internal::CaptureStdout();
  std::printf("captured %d\n", 42);
  // Fetching the text also ends the capture, so output goes to the real stdout again.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "captured 42\n");
  testing::internal::CaptureStderr();
  std::fprintf(stderr, "warning\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "warning\n");
}

// ---- value-parameterised ----------------------------------------------------

class Squares : public testing::TestWithParam<int> {};

TEST_P(Squares, AreNotNegative) { EXPECT_GE(GetParam() * GetParam(), 0); }

// Fails only for 8, whose square is 64; the next largest value, 6, gives 36.
TEST_P(Squares, AreBelowFifty) { EXPECT_LT(GetParam() * GetParam(), 50) << "for " << GetParam(); }

INSTANTIATE_TEST_SUITE_P(Small, Squares, testing::Values(-2, 0, 3));
// The end is left out and the step is 2, so the values are 6 and 8.
INSTANTIATE_TEST_SUITE_P(Ranged, Squares, testing::Range(6, 9, 2));

class Words : public testing::TestWithParam<std::string> {};

TEST_P(Words, AreLowerCase) {
  for (const char c : GetParam()) EXPECT_TRUE(c >= 'a' && c <= 'z') << GetParam();
}

const std::vector<std::string> kWords = {"alpha", "beta"};
INSTANTIATE_TEST_SUITE_P(Listed, Words, testing::ValuesIn(kWords),
                         [](const testing::TestParamInfo<std::string>& info) {
                           // Names the tests alpha_0 and beta_1. The index keeps the names
                           // distinct even if a word is repeated.
                           return info.param + "_" + std::to_string(info.index);
                         });

class Flags : public testing::TestWithParam<std::tuple<bool, int>> {};

TEST_P(Flags, Combine) {
  const auto [on, level] = GetParam();
  // Of the four combinations only false with 2 fails.
  EXPECT_TRUE(on || level < 2);
}

// With the first argument empty, the test names carry no instantiation prefix.
INSTANTIATE_TEST_SUITE_P(, Flags, testing::Combine(testing::Bool(), testing::Values(1, 2)));

class Sizes : public testing::TestWithParam<int> {};

TEST_P(Sizes, AreSmall) { EXPECT_LE(GetParam(), 100); }

// Names each test after its value, 10 or 20, in place of its index.
INSTANTIATE_TEST_SUITE_P(Printed, Sizes, testing::Values(10, 20),
                         testing::PrintToStringParamName());

// ---- typed -------------------------------------------------------------------

template <class T>
class Numbers : public testing::Test {
 protected:
  T zero{};
};

using NumberTypes = testing::Types<int, double>;
TYPED_TEST_SUITE(Numbers, NumberTypes);

TYPED_TEST(Numbers, ZeroIsZero) {
  // The base class depends on the type parameter, so its member is found only through this->.
  EXPECT_EQ(this->zero, TypeParam(0));
  EXPECT_STREQ(testing::UnitTest::GetInstance()->current_test_info()->type_param(),
               (std::is_same_v<TypeParam, int> ? "int" : "double"));
}

// Fails for int, where 1 / 2 is 0, and passes for double, where it is 0.5.
TYPED_TEST(Numbers, HalfOfOneIsNotZero) { EXPECT_NE(TypeParam(1) / TypeParam(2), this->zero); }

template <class T>
class Containers : public testing::Test {};

TYPED_TEST_SUITE_P(Containers);

TYPED_TEST_P(Containers, StartEmpty) { EXPECT_TRUE(TypeParam().empty()); }

TYPED_TEST_P(Containers, GrowByOne) {
  TypeParam container;
  // The braces make a zero of the element type: 0 for the vector, a null character for the string,
  // which counts towards its size.
  container.push_back({});
  EXPECT_EQ(container.size(), 1u);
}

// Every test of the suite has to be listed here before the suite can be instantiated with types.
REGISTER_TYPED_TEST_SUITE_P(Containers, StartEmpty, GrowByOne);

using ContainerTypes = testing::Types<std::vector<int>, std::string>;
INSTANTIATE_TYPED_TEST_SUITE_P(Standard, Containers, ContainerTypes);
