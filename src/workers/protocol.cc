/*
 * Turns a worker's results into byte frames and back, in two layouts told apart by their first
 * four bytes. Encoding appends the fields in offset order with a zero where the checksum goes,
 * then fills the checksum in once every other byte is in place. Decoding checks the size before
 * each read and the checksum before any value reaches the caller's frame, so an incomplete or
 * malformed frame leaves it unchanged. The offset constants serve the decoder only: the encoders
 * must append in the same order and widths to match them.
 */
#include "workers/protocol.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace proctor {

namespace {

constexpr std::uint32_t kMagic = 0x52545250;       // "PRTR" in little-endian bytes
constexpr std::uint32_t kBenchMagic = 0x42545250;  // "PRTB" in little-endian bytes

// Where each field of a result frame starts.
constexpr std::size_t kMagicAt = 0;
constexpr std::size_t kChecksumAt = 4;
constexpr std::size_t kCheckedFrom = 8;  // the checksum covers the rest
constexpr std::size_t kIndexAt = 8;
constexpr std::size_t kFlagsAt = 12;
constexpr std::uint8_t kFailedFlag = 1;
constexpr std::uint8_t kLeftProcessesFlag = 2;
constexpr std::uint8_t kOverflowedFlag = 4;
constexpr std::uint8_t kSkippedFlag = 8;
// The decoder rejects a frame with any bit outside this mask, so a new flag has to be added here
// too.
constexpr std::uint8_t kKnownFlags =
    kFailedFlag | kLeftProcessesFlag | kOverflowedFlag | kSkippedFlag;
// The one-byte flags at 12 put every later field of a result frame off its natural alignment.
constexpr std::size_t kDurationAt = 13;
constexpr std::size_t kLengthAt = 21;
constexpr std::size_t kOutputLengthAt = 25;
constexpr std::size_t kLeftOutAt = 29;
constexpr std::size_t kNextOutputAt = 37;
constexpr std::size_t kCycleAt = 45;
constexpr std::size_t kSequenceAt = 53;
constexpr std::size_t kHeaderSize = 57;  // the message and the output follow

// Where each field of a bench frame starts.
constexpr std::size_t kBenchIndexAt = 8;
constexpr std::size_t kBenchSequenceAt = 12;
constexpr std::size_t kBenchDurationAt = 16;
constexpr std::size_t kMedianAt = 24;
constexpr std::size_t kSpreadAt = 32;
constexpr std::size_t kIterationsAt = 40;
constexpr std::size_t kSamplesAt = 48;
constexpr std::size_t kOutliersAt = 56;
constexpr std::size_t kBenchFrameSize = 64;
// A message longer than this is not something a worker would send.
constexpr std::uint32_t kMaxMessage = 1U << 30;

// The type of `value` decides how many bytes are written, so callers cast wherever the field's
// width differs from the variable's.
template <class T>
void put(std::string& out, T value) {
  char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  out.append(bytes, sizeof value);
}

// Copies instead of casting the pointer because fields may be unaligned. The caller must have
// checked that `at + sizeof(T)` lies within `bytes`.
template <class T>
T get(std::string_view bytes, std::size_t at) {
  T value;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

// A checksum of the frame's bytes after the checksum field: bytes changed
// on the way (a test writing over the memory a frame waits in) are not
// believed. Eight bytes at a time, multiplied through a 64-bit state.
std::uint32_t checksum_of(std::string_view bytes) {
  constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15U;
  // Starting from the length keeps inputs apart that differ only in trailing zero bytes, which the
  // zero-filled tail below would otherwise make equal.
  std::uint64_t state = bytes.size() * kMultiplier;
  std::size_t at = 0;
  for (; at + 8 <= bytes.size(); at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes.data() + at, 8);
    state = (state ^ word) * kMultiplier;
    // Multiplication carries changes only towards higher bits; the shift brings them back down for
    // the next round.
    state ^= state >> 29;
  }
  // Holds the last 0 to 7 bytes, the rest zero. A bench frame checks 56 bytes, seven whole words,
  // so its tail stays zero; a result frame without message or output checks 49, leaving one byte
  // here.
  std::uint64_t tail = 0;
  std::memcpy(&tail, bytes.data() + at, bytes.size() - at);
  state = (state ^ tail) * kMultiplier;
  state ^= state >> 32;
  return static_cast<std::uint32_t>(state);
}

// Fills in the checksum of the frame `out` holds.
void seal(std::string& out) {
  // Must run after the last append, since any byte added or changed later would break the match.
  const std::uint32_t checksum = checksum_of(std::string_view(out).substr(kCheckedFrom));
  std::memcpy(out.data() + kChecksumAt, &checksum, sizeof checksum);
}

// `frame` must end exactly where the frame does: bytes of a following frame would change the sum.
bool checksum_holds(std::string_view frame) {
  return get<std::uint32_t>(frame, kChecksumAt) == checksum_of(frame.substr(kCheckedFrom));
}

bool valid_figure(double nanoseconds) { return std::isfinite(nanoseconds) && nanoseconds >= 0; }

void encode_bench(const ResultFrame& frame, std::string& out) {
  const BenchSummary& summary = *frame.bench;
  out.clear();
  out.reserve(kBenchFrameSize);
  put(out, kBenchMagic);
  // Holds the checksum's place until seal() overwrites it.
  put(out, std::uint32_t{0});
  put(out, frame.index);
  put(out, frame.sequence);
  put(out, frame.duration_ns);
  put(out, summary.median_ns);
  put(out, summary.spread_ns);
  put(out, summary.iterations);
  put(out, static_cast<std::uint64_t>(summary.samples));
  put(out, static_cast<std::uint64_t>(summary.outliers));
  seal(out);
}

DecodeStatus decode_bench(std::string_view bytes, ResultFrame& frame, std::size_t& consumed) {
  if (bytes.size() < kBenchFrameSize) return DecodeStatus::kIncomplete;
  if (!checksum_holds(bytes.substr(0, kBenchFrameSize))) return DecodeStatus::kMalformed;
  // Filled apart from `frame`, so that figures rejected below leave the caller's frame as it was.
  BenchSummary summary;
  summary.median_ns = get<double>(bytes, kMedianAt);
  summary.spread_ns = get<double>(bytes, kSpreadAt);
  summary.iterations = get<std::uint64_t>(bytes, kIterationsAt);
  summary.samples = static_cast<std::size_t>(get<std::uint64_t>(bytes, kSamplesAt));
  summary.outliers = static_cast<std::size_t>(get<std::uint64_t>(bytes, kOutliersAt));
  if (!valid_figure(summary.median_ns) || !valid_figure(summary.spread_ns)) {
    return DecodeStatus::kMalformed;
  }
  frame.index = get<std::uint32_t>(bytes, kBenchIndexAt);
  frame.sequence = get<std::uint32_t>(bytes, kBenchSequenceAt);
  // The caller may reuse a frame that held another result, so what a bench frame does not carry is
  // reset too.
  frame.failed = false;
  frame.left_processes = false;
  frame.skipped = false;
  frame.duration_ns = get<std::uint64_t>(bytes, kBenchDurationAt);
  frame.message.clear();
  frame.output.clear();
  frame.output_left_out = 0;
  frame.output_overflowed = false;
  frame.next_output_at = 0;
  frame.cycle_ns = frame.duration_ns;
  frame.bench = summary;
  consumed = kBenchFrameSize;
  return DecodeStatus::kComplete;
}

}  // namespace

// Figures take precedence: with `bench` set, the message, output and flags are not sent.
void encode_result(const ResultFrame& frame, std::string& out) {
  if (frame.bench) {
    encode_bench(frame, out);
    return;
  }
  // Both lengths are capped at what the decoder accepts, which also fits their 32-bit fields. A
  // message cut here loses its end without a count, unlike the output.
  const std::size_t length = std::min<std::size_t>(frame.message.size(), kMaxMessage);
  const std::size_t output_length = std::min<std::size_t>(frame.output.size(), kMaxMessage);
  out.clear();
  out.reserve(kHeaderSize + length + output_length);
  put(out, kMagic);
  put(out, std::uint32_t{0});
  put(out, frame.index);
  // A failed test whose output overflowed gives 1 | 4 = 5.
  put(out, static_cast<std::uint8_t>((frame.failed ? kFailedFlag : 0) |
                                     (frame.left_processes ? kLeftProcessesFlag : 0) |
                                     (frame.output_overflowed ? kOverflowedFlag : 0) |
                                     (frame.skipped ? kSkippedFlag : 0)));
  put(out, frame.duration_ns);
  put(out, static_cast<std::uint32_t>(length));
  put(out, static_cast<std::uint32_t>(output_length));
  // Output cut by the cap joins what was already left out: 10 bytes over the cap with 5 left out
  // before gives 15.
  put(out, frame.output_left_out + (frame.output.size() - output_length));
  put(out, frame.next_output_at);
  put(out, frame.cycle_ns);
  put(out, frame.sequence);
  out.append(frame.message, 0, length);
  out.append(frame.output, 0, output_length);
  seal(out);
}

std::string encode_result(const ResultFrame& frame) {
  std::string out;
  encode_result(frame, out);
  return out;
}

DecodeStatus decode_result(std::string_view bytes, ResultFrame& frame, std::size_t& consumed) {
  // The magic is judged as soon as it is there, so foreign bytes are malformed at once instead of
  // incomplete until a whole header arrives.
  if (bytes.size() >= 4) {
    const auto magic = get<std::uint32_t>(bytes, kMagicAt);
    if (magic == kBenchMagic) return decode_bench(bytes, frame, consumed);
    if (magic != kMagic) return DecodeStatus::kMalformed;
  }
  if (bytes.size() < kHeaderSize) return DecodeStatus::kIncomplete;
  const auto flags = get<std::uint8_t>(bytes, kFlagsAt);
  const auto length = get<std::uint32_t>(bytes, kLengthAt);
  const auto output_length = get<std::uint32_t>(bytes, kOutputLengthAt);
  // These lengths are not yet covered by a verified checksum; the cap bounds how much a damaged
  // one can make the caller wait for.
  if ((flags & ~kKnownFlags) != 0 || length > kMaxMessage || output_length > kMaxMessage) {
    return DecodeStatus::kMalformed;
  }
  // The header check above keeps this subtraction from wrapping below zero.
  if (bytes.size() - kHeaderSize < std::size_t{length} + output_length) {
    return DecodeStatus::kIncomplete;
  }
  // Cut to this frame, as `bytes` may hold more: a message of 5 and an output of 10 make 57 + 5 +
  // 10 = 72 bytes, which is also what `consumed` becomes.
  if (!checksum_holds(bytes.substr(0, kHeaderSize + length + output_length))) {
    return DecodeStatus::kMalformed;
  }
  frame.index = get<std::uint32_t>(bytes, kIndexAt);
  frame.failed = (flags & kFailedFlag) != 0;
  frame.left_processes = (flags & kLeftProcessesFlag) != 0;
  frame.skipped = (flags & kSkippedFlag) != 0;
  frame.duration_ns = get<std::uint64_t>(bytes, kDurationAt);
  frame.output_overflowed = (flags & kOverflowedFlag) != 0;
  frame.output_left_out = get<std::uint64_t>(bytes, kLeftOutAt);
  frame.next_output_at = get<std::uint64_t>(bytes, kNextOutputAt);
  frame.cycle_ns = get<std::uint64_t>(bytes, kCycleAt);
  frame.sequence = get<std::uint32_t>(bytes, kSequenceAt);
  // Copies the text, so `frame` does not depend on the caller's buffer afterwards.
  frame.message.assign(bytes.substr(kHeaderSize, length));
  frame.output.assign(bytes.substr(kHeaderSize + length, output_length));
  // Figures left from an earlier bench frame would make this one look like a benchmark.
  frame.bench.reset();
  consumed = kHeaderSize + length + output_length;
  return DecodeStatus::kComplete;
}

}  // namespace proctor
