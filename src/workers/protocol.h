#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "proctor/bench.h"

namespace proctor {

// The conversation between the harness and a worker over their control
// socket, in the byte order of the machine both run on. The harness sends
// the plan index of each test to run as 4 bytes, several ahead when tests
// are short; the worker runs them in the order sent and answers each with
// one frame once the test's output is flushed: sent on the socket, or left
// in the worker's result ring (result_ring.h) while it has the next
// command at hand. A test, and a benchmark that
// ran as a test or failed, gets a result frame:
//
//   magic u32 | checksum u32 | index u32 | flags u8 | duration_ns u64 |
//   length u32 | output_length u32 | left_out u64 | next_output_at u64 |
//   cycle_ns u64 | sequence u32 | message | output
//
// where flags has bit 0 set when the test failed, bit 1 when the worker
// must not run another test (the test left processes or threads running,
// which would reach into the next test, or its output filled the capture
// file), and bit 2 when its output outgrew the capture file (writes
// beyond it failed, so `left_out` is a lower bound). `output` is what the
// test wrote, up to the plan's limit, when the harness may show it (the
// test failed or might be held to have failed, or passed output is kept);
// `left_out` counts what was written beyond the limit. `next_output_at` is
// where in the worker's capture file the next test's output starts.
// `cycle_ns` is what the test cost the worker: the body and the worker's
// own work around it, from the last result (or the command, when the
// worker had to wait for it) to this one.
//
// A measured benchmark that succeeded gets a bench frame, which carries its
// figures and nothing else (it has not failed and has no message):
//
//   bench magic u32 | checksum u32 | index u32 | sequence u32 |
//   duration_ns u64 | median_ns f64 | spread_ns f64 | iterations u64 |
//   samples u64 | outliers u64
//
// In both, `checksum` covers every byte after it, so that a frame that
// changed while it waited in shared memory is not believed, and `sequence`
// counts the worker's frames from 0, so that the harness knows whether one
// is missing and which it has already had.

/// A command: the plan index of the test to run next.
inline constexpr std::size_t kCommandSize = sizeof(std::uint32_t);

/// The exit statuses of a worker that cannot go on. They surface in the
/// failure of the test it was running, if any ("exited with status 121
/// before the test finished"); a worker that runs out of commands exits 0.
/// The harness is gone, or writing a result to it failed.
inline constexpr int kWorkerLostHarness = 120;
/// A command named no entry of the plan.
inline constexpr int kWorkerBadCommand = 121;
/// The test's standard descriptors could not be set up.
inline constexpr int kWorkerNoDescriptors = 122;

/// One test's result as a worker reports it.
struct ResultFrame {
  std::uint32_t index = 0;
  bool failed = false;
  std::uint64_t duration_ns = 0;
  std::string message;
  /// The figures of a measured benchmark; a frame with figures is sent as a
  /// bench frame, so `failed` and `message` must be false and empty.
  std::optional<BenchSummary> bench{};
  /// The worker must not run another test: the test left processes or
  /// threads running, or filled the capture file (a result frame only).
  bool left_processes = false;
  /// The test skipped itself; `message` holds its reason.
  bool skipped = false;
  /// What the test wrote, up to the limit, when it is sent at all.
  std::string output{};
  /// How many more bytes it wrote; at least that many when
  /// `output_overflowed`.
  std::uint64_t output_left_out = 0;
  bool output_overflowed = false;
  /// Where the next test's output starts in the capture file.
  std::uint64_t next_output_at = 0;
  /// What the test cost the worker, its own work included; a bench frame
  /// carries none and decodes with its duration.
  std::uint64_t cycle_ns = 0;
  /// The worker's count of the frames it made before this one.
  std::uint32_t sequence = 0;
};

std::string encode_result(const ResultFrame& frame);
/// The same into `out`, whose contents it replaces: a worker keeps one
/// buffer for every frame.
void encode_result(const ResultFrame& frame, std::string& out);

enum class DecodeStatus : unsigned char { kComplete, kIncomplete, kMalformed };

/// Decodes the frame at the front of `bytes`, of either kind. On kComplete,
/// fills `frame` (`bench` empty for a result frame) and sets `consumed` to
/// the frame's length. A checksum that does not match, and figures that are
/// negative or not finite, make a frame malformed.
DecodeStatus decode_result(std::string_view bytes, ResultFrame& frame, std::size_t& consumed);

}  // namespace proctor
