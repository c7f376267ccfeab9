/*
 * Checks the readers that turn PROCTOR_* environment variables into run settings: time limits,
 * on/off switches, shuffle seed, test timeout and thread count. Each test passes a hand-filled
 * FakeEnvironment to a reader and compares the value, or the exact text of the fatal stop as
 * pulled out by stop_message. The EffectiveShuffleSeed tests work on RunOptions instead and mostly
 * pass in their own clock function, so that a seed made from the time can be compared with a known
 * number.
 */
#include "cli/env_settings.h"

#include <gtest/gtest.h>

#include "support/fake_environment.h"

namespace proctor {
namespace {

// The message of a fatal stop; empty when the value was accepted.
template <class T>
std::string stop_message(const Checked<T>& reading) {
  // error() is asked for only when the reading holds no value. A bad input that is wrongly
  // accepted therefore shows up as an empty string that differs from the expected message.
  return reading ? std::string() : reading.error().message;
}

using testing::FakeEnvironment;

TEST(TimeThresholds, DefaultsWhenUnset) {
  const FakeEnvironment env;
  const auto reading = read_time_thresholds(env, true);
  ASSERT_TRUE(reading);
  EXPECT_EQ(reading.value().unit_limits, (TimeLimits{50, 100}));
  EXPECT_EQ(reading.value().integration_limits, (TimeLimits{500, 1000}));
  EXPECT_EQ(reading.value().doc_example_limits, (TimeLimits{500, 1000}));
  EXPECT_TRUE(reading.value().excess_is_error);
  EXPECT_FALSE(read_time_thresholds(env, false).value().excess_is_error);
}

TEST(TimeThresholds, ReadsEachVariableAsAPair) {
  // Equal numbers pass because the warn time may equal the critical time. A leading plus and
  // leading zeros are accepted too, so "+0,0007" reads as 0 and 7.
  const FakeEnvironment env{{"PROCTOR_TIME_UNIT", "1500,1500"},
                            {"PROCTOR_TIME_INTEGRATION", "+0,0007"},
                            {"PROCTOR_TIME_DOCTEST", "\xff,1"}};  // not UTF-8: unset
  const auto reading = read_time_thresholds(env, false);
  ASSERT_TRUE(reading) << stop_message(reading);
  EXPECT_EQ(reading.value().unit_limits, (TimeLimits{1500, 1500}));
  EXPECT_EQ(reading.value().integration_limits, (TimeLimits{0, 7}));
  EXPECT_EQ(reading.value().doc_example_limits, (TimeLimits{500, 1000}));
}

TEST(TimeThresholds, MalformedValues) {
  const struct {
    FakeEnvironment env;
    const char* message;
  } cases[] = {
      {{{"PROCTOR_TIME_UNIT", "100"}},
       "Duration variable PROCTOR_TIME_UNIT expected to have 2 numbers separated by comma, but "
       "got 100"},
      {{{"PROCTOR_TIME_UNIT", ""}},
       "Duration variable PROCTOR_TIME_UNIT expected to have 2 numbers separated by comma, but "
       "got "},
      {{{"PROCTOR_TIME_UNIT", "100,"}},
       "Duration value in variable PROCTOR_TIME_UNIT is expected to be a number, but got "},
      {{{"PROCTOR_TIME_UNIT", ",100"}},
       "Duration value in variable PROCTOR_TIME_UNIT is expected to be a number, but got "},
      {{{"PROCTOR_TIME_UNIT", "1,2,3"}},
       "Duration value in variable PROCTOR_TIME_UNIT is expected to be a number, but got 2,3"},
      {{{"PROCTOR_TIME_UNIT", "x,y"}},
       "Duration value in variable PROCTOR_TIME_UNIT is expected to be a number, but got x"},
      {{{"PROCTOR_TIME_UNIT", " 1,2"}},
       "Duration value in variable PROCTOR_TIME_UNIT is expected to be a number, but got  1"},
      {{{"PROCTOR_TIME_UNIT", "3,2"}},
       "Test execution warn time should be less or equal to the critical time"},
      // The unit variable is reported before the integration one, and the
      // integration one when the unit one is valid.
      {{{"PROCTOR_TIME_UNIT", "x"}, {"PROCTOR_TIME_INTEGRATION", "y"}},
       "Duration variable PROCTOR_TIME_UNIT expected to have 2 numbers separated by comma, but "
       "got x"},
      {{{"PROCTOR_TIME_UNIT", "1,2"}, {"PROCTOR_TIME_INTEGRATION", "y"}},
       "Duration variable PROCTOR_TIME_INTEGRATION expected to have 2 numbers separated by "
       "comma, but got y"},
      {{{"PROCTOR_TIME_DOCTEST", "9,18446744073709551616"}},
       "Duration value in variable PROCTOR_TIME_DOCTEST is expected to be a number, but got "
       "18446744073709551616"},
  };
  // The text is split at the first comma only. "1,2,3" becomes "1" and "2,3", and the second part
  // is then refused as a number. "100," has a comma but an empty second part, so it fails as a
  // number, while "100" and "" have no comma and get the message about two numbers.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const auto reading = read_time_thresholds(c.env, false);
    EXPECT_EQ(stop_message(reading), c.message);
  }
}

// The reader compares with the exact text "0" and does not parse a number, which is why "00", " 0"
// and "no" all switch the setting on. Text that is not UTF-8 counts as unset and so leaves it off.
TEST(BooleanVariables, OnForEveryValueButZero) {
  const struct {
    std::optional<std::string> value;
    bool on;
  } cases[] = {{std::nullopt, false}, {"0", false}, {"", true},   {"00", true},
               {"1", true},           {"no", true}, {" 0", true}, {"\xff", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("<unset>"));
    FakeEnvironment env;
    // An unset variable is left out of the environment altogether, because setting it to an empty
    // text would mean on.
    if (c.value) {
      env.set("PROCTOR_SHUFFLE", *c.value);
      env.set("PROCTOR_NOCAPTURE", *c.value);
    }
    EXPECT_EQ(read_shuffle_default(env), c.on);
    EXPECT_EQ(read_no_capture_default(env), c.on);
  }
}

TEST(ShuffleSeedVariable, NumberOrFatal) {
  FakeEnvironment unset;
  // An unset variable is a successful reading that holds no seed, which is different from both a
  // fatal stop and a seed of 0.
  EXPECT_EQ(read_shuffle_seed_default(unset).value(), std::nullopt);
  // This is 2^64 - 1, the largest seed that fits. The next number, 18446744073709551616, is in the
  // list of refused texts below.
  FakeEnvironment max{{"PROCTOR_SHUFFLE_SEED", "18446744073709551615"}};
  EXPECT_EQ(read_shuffle_seed_default(max).value(), 18446744073709551615ULL);
  FakeEnvironment plus{{"PROCTOR_SHUFFLE_SEED", "+0"}};
  EXPECT_EQ(read_shuffle_seed_default(plus).value(), 0U);
  for (const char* bad : {"", "-1", "1 ", "0x1", "18446744073709551616", "seven"}) {
    SCOPED_TRACE(bad);
    FakeEnvironment env{{"PROCTOR_SHUFFLE_SEED", bad}};
    EXPECT_EQ(stop_message(read_shuffle_seed_default(env)),
              std::string("PROCTOR_SHUFFLE_SEED is `") + bad + "`, should be a number.");
  }
}

TEST(TestTimeoutVariable, SecondsRoundedUpToTheMillisecond) {
  FakeEnvironment unset;
  // 0 means that no timeout was set. Zero texts such as "0" and "0.0" are refused below, so a
  // variable that is set cannot produce it by accident.
  EXPECT_EQ(read_default_timeout_ms(unset).value(), 0U);
  const struct {
    const char* text;
    std::uint64_t ms;
  } good[] = {{"30", 30000}, {"2.5", 2500}, {"0.001", 1},     {"0.0001", 1},          {"0.0010", 1},
              {"1.0", 1000}, {"007", 7000}, {"1.2341", 1235}, {"4000000", 4000000000}};
  // Fractions of a millisecond round up: "1.2341" is 1234.1 ms and gives 1235, and "0.0001" is 0.1
  // ms and gives 1 rather than 0. "0.0010" is exactly 1 ms and stays 1.
  for (const auto& value : good) {
    SCOPED_TRACE(value.text);
    FakeEnvironment env{{"PROCTOR_TEST_TIMEOUT", value.text}};
    const auto read = read_default_timeout_ms(env);
    ASSERT_TRUE(read) << stop_message(read);
    EXPECT_EQ(read.value(), value.ms);
  }
  // A plus sign is refused here, although the integer variables accept it. 4000000 seconds is
  // still accepted above, while one millisecond more is too large.
  for (const char* bad : {"", "0", "0.0", "0.0000", "-1", "+1", "1.", ".5", "1e3", " 1", "1 ",
                          "abc", "1,5", "4000000.001", "99999999999"}) {
    SCOPED_TRACE(bad);
    FakeEnvironment env{{"PROCTOR_TEST_TIMEOUT", bad}};
    EXPECT_EQ(stop_message(read_default_timeout_ms(env)),
              std::string("PROCTOR_TEST_TIMEOUT is `") + bad +
                  "`, should be a positive number of seconds.");
  }
}

TEST(ThreadCount, OptionWinsThenVariableThenProcessors) {
  FakeEnvironment bad{{"PROCTOR_TEST_THREADS", "x"}};
  EXPECT_EQ(resolve_thread_count(bad, 2).value(), 2U);
  // With the option given, the variable is not even looked at, so its malformed value cannot stop
  // the run.
  EXPECT_FALSE(bad.was_read("PROCTOR_TEST_THREADS"));

  FakeEnvironment plus{{"PROCTOR_TEST_THREADS", "+007"}};
  EXPECT_EQ(resolve_thread_count(plus, std::nullopt).value(), 7U);

  FakeEnvironment unset;
  const auto count = resolve_thread_count(unset, std::nullopt);
  EXPECT_EQ(count.value(), available_processors());
  EXPECT_GE(count.value(), 1U);

  for (const char* value : {"0", "-1", "", " 1", "1 ", "abc", "+", "18446744073709551616"}) {
    SCOPED_TRACE(value);
    FakeEnvironment env{{"PROCTOR_TEST_THREADS", value}};
    EXPECT_EQ(
        stop_message(resolve_thread_count(env, std::nullopt)),
        std::string("PROCTOR_TEST_THREADS is `") + value + "`, should be a positive integer.");
  }
}

// Gives a seed of 1 * 1000000000 + 5 = 1000000005 nanoseconds.
bool clock_at_epoch_plus(timespec* now) {
  now->tv_sec = 1;
  now->tv_nsec = 5;
  return true;
}

bool clock_far_future(timespec* now) {
  // 2^64 ns is about 584.9 years; this wraps and keeps the low 64 bits.
  now->tv_sec = 18446744074LL;
  now->tv_nsec = 0;
  return true;
}

// A time before the epoch makes a clock seed fail. It also serves to show that the clock plays no
// part when a seed was given.
bool clock_before_epoch(timespec* now) {
  now->tv_sec = -3;
  now->tv_nsec = 0;
  return true;
}

TEST(EffectiveShuffleSeed, Rules) {
  RunOptions options;
  // With shuffling off and no seed given there is no seed, even though the clock works.
  EXPECT_EQ(effective_shuffle_seed(options, &clock_at_epoch_plus).value(), std::nullopt);
  options.shuffle_enabled = true;
  EXPECT_EQ(effective_shuffle_seed(options, &clock_at_epoch_plus).value(), 1000000005U);
  EXPECT_EQ(effective_shuffle_seed(options, &clock_far_future).value(),
            290448384U);  // 18446744074000000000 mod 2^64
  // A given seed of 0 counts as a seed. If it were taken for a missing one, the clock would be
  // asked and this reading would be fatal.
  options.shuffle_seed = 0;
  EXPECT_EQ(effective_shuffle_seed(options, &clock_before_epoch).value(), 0U);
  // A given seed is returned even when shuffling is off.
  options.shuffle_enabled = false;
  EXPECT_EQ(effective_shuffle_seed(options, &clock_before_epoch).value(), 0U);
}

TEST(EffectiveShuffleSeed, ClockBeforeTheEpochIsFatal) {
  RunOptions options;
  options.shuffle_enabled = true;
  const auto reading = effective_shuffle_seed(options, &clock_before_epoch);
  ASSERT_FALSE(reading);
  // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
  // rest of the message open.
  EXPECT_EQ(stop_message(reading).rfind("Failed to get system time: ", 0), 0U);
}

TEST(EffectiveShuffleSeed, RealClockChangesBetweenReadings) {
  RunOptions options;
  options.shuffle_enabled = true;
  const auto first = effective_shuffle_seed(options).value();
  const auto second = effective_shuffle_seed(options).value();
  ASSERT_TRUE(first && second);
  // Holds as long as the clock moves by at least one nanosecond between the two calls.
  EXPECT_NE(*first, *second);
}

}  // namespace
}  // namespace proctor
