/*
 * Checks what happens to a test's result between the end of its body and the report. Some tests
 * cover the verdict: decide_outcome weighs how the body ended against the test's attributes,
 * apply_critical_limit may then turn a pass into a failure, and describe_termination words the end
 * of a process that died. The others cover how output is kept up to a limit, and how encode_result
 * and decode_result carry a result as a frame of bytes that may arrive in pieces or damaged.
 */
#include "runtime/outcome.h"

#include <signal.h>

#include <chrono>
#include <limits>

#include <gtest/gtest.h>

#include "process/captured_output.h"
#include "workers/protocol.h"

namespace proctor {
namespace {

TEST(DecideOutcome, ByAttributesAndHowTheBodyEnded) {
  // The rows below point to these entries, which therefore have to outlive the array.
  const TestEntry plain{.name = "plain"};
  const TestEntry should_fail{.name = "sf", .should_fail = true};
  const TestEntry should_fail_text{
      .name = "sft", .should_fail = true, .expected_failure = "out of range"};
  const TestEntry ignored_should_fail{
      .name = "isf", .ignored = true, .should_fail = true, .expected_failure = "x"};
  struct Case {
    const TestEntry* entry;
    BodyOutcome body;
    TestOutcome outcome;
    std::string_view failure;
  };
  // An empty BodyOutcome means the body did not fail. For a test expected to fail, any failure
  // passes unless a text is given; then the message must contain that text exactly, letter case
  // included, so "Out Of Range" does not satisfy "out of range". The ignored flag has no effect
  // here: a body that did run is judged by its other attributes.
  const Case cases[] = {
      {&plain, {}, TestOutcome::kPassed, ""},
      {&plain,
       {true, "f.cc:3: assertion failed: x"},
       TestOutcome::kFailed,
       "f.cc:3: assertion failed: x"},
      {&should_fail, {true, "anything"}, TestOutcome::kPassed, ""},
      {&should_fail, {true, ""}, TestOutcome::kPassed, ""},
      {&should_fail, {}, TestOutcome::kFailed, "the test passed, but it was expected to fail"},
      {&should_fail_text, {true, "index out of range: 7"}, TestOutcome::kPassed, ""},
      {&should_fail_text, {true, "out of range"}, TestOutcome::kPassed, ""},
      {&should_fail_text,
       {true, "Out Of Range"},
       TestOutcome::kFailed,
       "the test failed, but its message does not contain \"out of range\"; the message "
       "was:\nOut Of Range"},
      {&should_fail_text,
       {true, "two\nlines"},
       TestOutcome::kFailed,
       "the test failed, but its message does not contain \"out of range\"; the message "
       "was:\ntwo\nlines"},
      {&should_fail_text,
       {},
       TestOutcome::kFailed,
       "the test passed, but it was expected to fail with a message containing \"out of "
       "range\""},
      {&ignored_should_fail, {true, "has x"}, TestOutcome::kPassed, ""},
  };
  for (const auto& c : cases) {
    const Decision decision = decide_outcome(*c.entry, c.body);
    EXPECT_EQ(decision.outcome, c.outcome) << c.entry->name << ": " << c.body.message;
    EXPECT_EQ(decision.failure, c.failure);
  }
}

TEST(DescribeTermination, SignalsAndExitStatuses) {
  // The text is an owned string, not a view, because one row builds its text at run time: with
  // glibc, SIGRTMIN is not a compile-time constant.
  struct Case {
    int status;
    std::string text;
  };
  // Wait statuses as Linux encodes them: the signal in the low bits, an
  // exit status in the second byte.
  const Case cases[] = {
      {SIGSEGV, "terminated by signal 11 (SIGSEGV)"},
      {SIGABRT, "terminated by signal 6 (SIGABRT)"},
      {SIGABRT | 0x80, "terminated by signal 6 (SIGABRT)"},  // with a core dump
      {SIGKILL, "terminated by signal 9 (SIGKILL)"},
      {SIGBUS, "terminated by signal 7 (SIGBUS)"},
      {SIGFPE, "terminated by signal 8 (SIGFPE)"},
      {SIGILL, "terminated by signal 4 (SIGILL)"},
      {SIGTERM, "terminated by signal 15 (SIGTERM)"},
      {SIGSYS, "terminated by signal 31 (SIGSYS)"},
      {SIGRTMIN + 2, "terminated by signal " + std::to_string(SIGRTMIN + 2) + " (SIGRTMIN+2)"},
      {3 << 8, "exited with status 3 before the test finished"},
      {0, "exited with status 0 before the test finished"},
      {255 << 8, "exited with status 255 before the test finished"},
  };
  // An exit with status 0 is reported like any other, since the process ended before its test did.
  // The core dump bit must be masked off before the signal is read: 6 | 0x80 is 134, yet the
  // signal is still 6.
  for (const auto& c : cases) EXPECT_EQ(describe_termination(c.status), c.text) << c.status;
}

// The limit is exceeded only by a strictly longer time: 1s against 1000ms passes, and one
// nanosecond more fails. The comparison uses the full nanoseconds, while the text cuts the time to
// milliseconds without rounding, so 2.345678901s is shown as 2.345s and a time just over the limit
// can look equal to it. A test that already failed keeps its own message, and an ignored one stays
// ignored.
TEST(ApplyCriticalLimit, FailsOnlyPassedTestsThatRanTooLong) {
  struct Case {
    Decision before;
    Elapsed duration;
    std::optional<std::chrono::milliseconds> critical_limit;
    Decision after;
  };
  const Case cases[] = {
      {{}, {5, 0}, std::nullopt, {}},
      {{}, {1, 0}, std::chrono::milliseconds(1000), {}},
      {{},
       {1, 1},
       std::chrono::milliseconds(1000),
       {TestOutcome::kFailed, "the test ran for 1.000s, over the critical time limit of 1000ms"}},
      {{},
       {2, 345678901},
       std::chrono::milliseconds(1500),
       {TestOutcome::kFailed, "the test ran for 2.345s, over the critical time limit of 1500ms"}},
      {{},
       {0, 100000001},
       std::chrono::milliseconds(100),
       {TestOutcome::kFailed, "the test ran for 0.100s, over the critical time limit of 100ms"}},
      {{TestOutcome::kFailed, "own"},
       {9, 0},
       std::chrono::milliseconds(100),
       {TestOutcome::kFailed, "own"}},
      {{TestOutcome::kIgnored, ""},
       {9, 0},
       std::chrono::milliseconds(100),
       {TestOutcome::kIgnored, ""}},
  };
  for (const auto& c : cases) {
    // The function changes the decision in place, so each row works on a copy.
    Decision decision = c.before;
    apply_critical_limit(decision, c.duration, c.critical_limit);
    EXPECT_EQ(decision.outcome, c.after.outcome);
    EXPECT_EQ(decision.failure, c.after.failure);
  }
}

TEST(CapturedOutput, KeepsTheStartAndCountsTheRest) {
  {
    // Output that exactly fills the limit is complete and gets no marker. Taking it empties the
    // buffer, so a second take gives nothing.
    CapturedOutput output(10);
    output.append("0123");
    output.append("456789");
    EXPECT_EQ(output.take(), "0123456789");
    EXPECT_EQ(output.take(), "");
  }
  {
    // Of the second piece, "89" still fits and six bytes are left out; the two nul bytes make
    // eight. They need an explicit length, because a view built from the bare literal would stop
    // at the first nul. Taking the output also resets the count.
    CapturedOutput output(10);
    output.append("01234567");
    output.append("89abcdef");
    output.append(std::string_view("\0\0", 2));
    EXPECT_EQ(output.left_out(), 8u);
    EXPECT_EQ(output.take(), "0123456789\n[output truncated: 8 bytes left out]\n");
    EXPECT_EQ(output.left_out(), 0u);
  }
  {
    // A cut in the middle of a line: the marker still starts a line.
    CapturedOutput output(3);
    output.append("abcd");
    EXPECT_EQ(output.take(), "abc\n[output truncated: 1 bytes left out]\n");
  }
  {
    // The kept part already ends its line, so the marker follows without another newline.
    CapturedOutput output(4);
    output.append("abc\n");
    output.append("def");
    EXPECT_EQ(output.take(), "abc\n[output truncated: 3 bytes left out]\n");
  }
  {
    // With a limit of 0 nothing is kept, so no newline is put before the marker. Bytes reported
    // through leave_out add to those cut by append: 99 + 1 = 100.
    CapturedOutput output(0);
    output.append("x");
    output.leave_out(99);
    EXPECT_EQ(output.take(), "[output truncated: 100 bytes left out]\n");
  }
  {
    // Discarded bytes vanish without being counted as left out, so no marker appears.
    CapturedOutput output(10);
    output.append("gone");
    output.discard();
    output.append("kept");
    EXPECT_EQ(output.take(), "kept");
  }
}

TEST(Protocol, RoundTripsAndWaitsForWholeFrames) {
  // The explicit lengths keep the text after the embedded nul, which shows that strings travel by
  // length and not up to a terminator.
  ResultFrame sent{7, true, 123456789012, std::string("message\0with nul", 16)};
  sent.output = std::string("out\0put", 7);
  sent.output_left_out = 1234567890123;
  sent.output_overflowed = true;
  sent.next_output_at = 987654321;
  sent.cycle_ns = 555666777888;
  std::string bytes = encode_result(sent);
  const std::string second = encode_result({8, false, 1, ""});
  bytes += second;

  // Every proper prefix of the first frame, the empty one included, must ask for more bytes
  // instead of being refused, since a reader may receive a frame in any number of pieces.
  for (std::size_t cut = 0; cut < bytes.size() - second.size(); ++cut) {
    ResultFrame frame;
    std::size_t consumed = 0;
    EXPECT_EQ(decode_result(std::string_view(bytes).substr(0, cut), frame, consumed),
              DecodeStatus::kIncomplete)
        << cut;
  }
  ResultFrame frame;
  std::size_t consumed = 0;
  ASSERT_EQ(decode_result(bytes, frame, consumed), DecodeStatus::kComplete);
  EXPECT_EQ(frame.index, 7u);
  EXPECT_TRUE(frame.failed);
  EXPECT_EQ(frame.duration_ns, 123456789012u);
  EXPECT_EQ(frame.message, sent.message);
  EXPECT_EQ(frame.output, sent.output);
  EXPECT_EQ(frame.output_left_out, 1234567890123u);
  EXPECT_TRUE(frame.output_overflowed);
  EXPECT_EQ(frame.next_output_at, 987654321u);
  EXPECT_EQ(frame.cycle_ns, 555666777888u);
  // Only the first frame is consumed, which lets the caller go on from that offset to the next
  // one.
  EXPECT_EQ(consumed, bytes.size() - second.size());

  // The same frame object is used again, so the fields filled by the first result must be
  // overwritten, even with empty strings and zeros. The view is cut with the old value of consumed
  // before the call stores the new one.
  ASSERT_EQ(decode_result(std::string_view(bytes).substr(consumed), frame, consumed),
            DecodeStatus::kComplete);
  EXPECT_EQ(frame.index, 8u);
  EXPECT_FALSE(frame.failed);
  EXPECT_EQ(frame.message, "");
  EXPECT_EQ(frame.output, "");
  EXPECT_EQ(frame.output_left_out, 0u);
  EXPECT_FALSE(frame.output_overflowed);
}

TEST(Protocol, BenchFramesCarryTheFiguresBesideResultFrames) {
  const BenchSummary figures{1234.5, 67.25, 1u << 20, 93, 7};
  const ResultFrame result{3, true, 55, "failed"};
  ResultFrame measured{4, false, 2'500'000'000, ""};
  measured.bench = figures;
  // The first four bytes tell the two kinds of frame apart. A result frame grows with its text: 57
  // bytes plus the 6 of "failed" make 63.
  const std::string bench_bytes = encode_result(measured);
  EXPECT_EQ(bench_bytes.size(), 64u);
  EXPECT_EQ(bench_bytes.substr(0, 4), "PRTB");
  // A test's frame is the same with or without the bench frames beside it.
  EXPECT_EQ(encode_result(result).substr(0, 4), "PRTR");
  EXPECT_EQ(encode_result(result).size(), 57u + 6u);

  for (std::size_t cut = 0; cut < bench_bytes.size(); ++cut) {
    ResultFrame frame;
    std::size_t consumed = 0;
    EXPECT_EQ(decode_result(std::string_view(bench_bytes).substr(0, cut), frame, consumed),
              DecodeStatus::kIncomplete)
        << cut;
  }

  // A bench frame between two result frames shows that the decoder picks the kind anew for each
  // frame and consumes the right length for both.
  const std::string bytes = encode_result(result) + bench_bytes + encode_result(result);
  std::size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    ResultFrame frame;
    frame.message = "left over";
    if (i != 1) frame.bench = figures;  // a stale value must not survive
    std::size_t consumed = 0;
    ASSERT_EQ(decode_result(std::string_view(bytes).substr(at), frame, consumed),
              DecodeStatus::kComplete);
    at += consumed;
    if (i == 1) {
      EXPECT_EQ(frame.index, 4u);
      EXPECT_FALSE(frame.failed);
      EXPECT_EQ(frame.duration_ns, 2'500'000'000u);
      // cycle_ns was never set on the sent frame; for a bench frame it comes back equal to the
      // duration.
      EXPECT_EQ(frame.cycle_ns, 2'500'000'000u);
      EXPECT_EQ(frame.message, "");
      EXPECT_EQ(frame.bench, figures);
      EXPECT_EQ(consumed, bench_bytes.size());
    } else {
      EXPECT_EQ(frame.index, 3u);
      EXPECT_TRUE(frame.failed);
      EXPECT_EQ(frame.message, "failed");
      EXPECT_EQ(frame.bench, std::nullopt);
    }
  }
  EXPECT_EQ(at, bytes.size());
}

// A negative, NaN or infinite figure is refused in either of the first two fields, median and
// spread. NaN needs care, because it compares false with everything and slips past a plain check
// for values below zero. Zero is a valid figure for both.
TEST(Protocol, RejectsFiguresThatNoMeasurementGives) {
  const double bad[] = {-1.0, std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity()};
  for (const double value : bad) {
    for (const bool median : {true, false}) {
      ResultFrame sent{1, false, 10, ""};
      sent.bench = BenchSummary{median ? value : 5.0, median ? 1.0 : value, 10, 50, 0};
      ResultFrame frame;
      std::size_t consumed = 0;
      EXPECT_EQ(decode_result(encode_result(sent), frame, consumed), DecodeStatus::kMalformed)
          << value << (median ? " median" : " spread");
    }
  }
  ResultFrame zero{1, false, 10, ""};
  zero.bench = BenchSummary{0.0, 0.0, 1, 1, 0};
  ResultFrame frame;
  std::size_t consumed = 0;
  EXPECT_EQ(decode_result(encode_result(zero), frame, consumed), DecodeStatus::kComplete);
}

TEST(Protocol, RejectsBytesThatAreNotAFrame) {
  ResultFrame frame;
  std::size_t consumed = 0;
  // These 14 bytes are fewer than any whole frame, yet the answer is malformed and not incomplete:
  // a wrong start is refused at once, so the reader does not wait for the rest.
  EXPECT_EQ(decode_result("hello, harness", frame, consumed), DecodeStatus::kMalformed);
  std::string bad_flag = encode_result({1, false, 0, "x"});
  bad_flag[12] = 8;
  EXPECT_EQ(decode_result(bad_flag, frame, consumed), DecodeStatus::kMalformed);
}

TEST(Protocol, AFrameWhoseBytesChangedIsNotBelieved) {
  // Every byte of either kind of frame, the checksum's own included: one
  // flipped bit is caught wherever it is.
  ResultFrame result{5, false, 42, "message"};
  result.output = "output";
  result.sequence = 9;
  ResultFrame measured{6, false, 7, ""};
  measured.bench = BenchSummary{10.0, 1.0, 100, 20, 0};
  measured.sequence = 10;
  for (const ResultFrame& sent : {result, measured}) {
    const std::string bytes = encode_result(sent);
    ResultFrame frame;
    std::size_t consumed = 0;
    // The untouched frame must decode first; otherwise the refusals below would prove nothing
    // about the flipped bits.
    ASSERT_EQ(decode_result(bytes, frame, consumed), DecodeStatus::kComplete);
    EXPECT_EQ(frame.sequence, sent.sequence);
    // Offset 4 is the first byte after the four that name the kind of frame. Bits 0 and 7 are the
    // lowest and highest of each byte.
    for (std::size_t at = 4; at < bytes.size(); ++at) {
      for (const int bit : {0, 7}) {
        std::string changed = bytes;
        changed[at] = static_cast<char>(changed[at] ^ (1 << bit));
        const DecodeStatus status = decode_result(changed, frame, consumed);
        // A changed length may leave the frame waiting for bytes that
        // never come, which is not believing it either.
        EXPECT_NE(status, DecodeStatus::kComplete) << at << ' ' << bit;
      }
    }
  }
}

// The flag is independent of whether the test failed, so all four combinations are sent. The
// second decode goes into the same object, which shows that a set flag is cleared again by a frame
// without it.
TEST(Protocol, CarriesWhetherTheTestLeftProcessesRunning) {
  for (const bool failed : {false, true}) {
    ResultFrame sent{3, failed, 7, "m"};
    sent.left_processes = true;
    ResultFrame got;
    std::size_t consumed = 0;
    ASSERT_EQ(decode_result(encode_result(sent), got, consumed), DecodeStatus::kComplete);
    EXPECT_EQ(got.failed, failed);
    EXPECT_TRUE(got.left_processes);
    sent.left_processes = false;
    ASSERT_EQ(decode_result(encode_result(sent), got, consumed), DecodeStatus::kComplete);
    EXPECT_FALSE(got.left_processes);
  }
}

}  // namespace
}  // namespace proctor
