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
constexpr std::size_t kIndexAt = 4;
constexpr std::size_t kFlagsAt = 8;
constexpr std::uint8_t kFailedFlag = 1;
constexpr std::uint8_t kLeftProcessesFlag = 2;
constexpr std::uint8_t kOverflowedFlag = 4;
constexpr std::uint8_t kKnownFlags = kFailedFlag | kLeftProcessesFlag | kOverflowedFlag;
constexpr std::size_t kDurationAt = 9;
constexpr std::size_t kLengthAt = 17;
constexpr std::size_t kOutputLengthAt = 21;
constexpr std::size_t kLeftOutAt = 25;
constexpr std::size_t kNextOutputAt = 33;
constexpr std::size_t kCycleAt = 41;
constexpr std::size_t kHeaderSize = 49;  // the message and the output follow

// Where each field of a bench frame starts.
constexpr std::size_t kBenchIndexAt = 4;
constexpr std::size_t kBenchDurationAt = 8;
constexpr std::size_t kMedianAt = 16;
constexpr std::size_t kSpreadAt = 24;
constexpr std::size_t kIterationsAt = 32;
constexpr std::size_t kSamplesAt = 40;
constexpr std::size_t kOutliersAt = 48;
constexpr std::size_t kBenchFrameSize = 56;
// A message longer than this is not something a worker would send.
constexpr std::uint32_t kMaxMessage = 1U << 30;

template <class T>
void put(std::string& out, T value) {
  char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  out.append(bytes, sizeof value);
}

template <class T>
T get(std::string_view bytes, std::size_t at) {
  T value;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

bool valid_figure(double nanoseconds) { return std::isfinite(nanoseconds) && nanoseconds >= 0; }

void encode_bench(const ResultFrame& frame, std::string& out) {
  const BenchSummary& summary = *frame.bench;
  out.clear();
  out.reserve(kBenchFrameSize);
  put(out, kBenchMagic);
  put(out, frame.index);
  put(out, frame.duration_ns);
  put(out, summary.median_ns);
  put(out, summary.spread_ns);
  put(out, summary.iterations);
  put(out, static_cast<std::uint64_t>(summary.samples));
  put(out, static_cast<std::uint64_t>(summary.outliers));
}

DecodeStatus decode_bench(std::string_view bytes, ResultFrame& frame, std::size_t& consumed) {
  if (bytes.size() < kBenchFrameSize) return DecodeStatus::kIncomplete;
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
  frame.failed = false;
  frame.left_processes = false;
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

void encode_result(const ResultFrame& frame, std::string& out) {
  if (frame.bench) {
    encode_bench(frame, out);
    return;
  }
  const std::size_t length = std::min<std::size_t>(frame.message.size(), kMaxMessage);
  const std::size_t output_length = std::min<std::size_t>(frame.output.size(), kMaxMessage);
  out.clear();
  out.reserve(kHeaderSize + length + output_length);
  put(out, kMagic);
  put(out, frame.index);
  put(out, static_cast<std::uint8_t>((frame.failed ? kFailedFlag : 0) |
                                     (frame.left_processes ? kLeftProcessesFlag : 0) |
                                     (frame.output_overflowed ? kOverflowedFlag : 0)));
  put(out, frame.duration_ns);
  put(out, static_cast<std::uint32_t>(length));
  put(out, static_cast<std::uint32_t>(output_length));
  put(out, frame.output_left_out + (frame.output.size() - output_length));
  put(out, frame.next_output_at);
  put(out, frame.cycle_ns);
  out.append(frame.message, 0, length);
  out.append(frame.output, 0, output_length);
}

std::string encode_result(const ResultFrame& frame) {
  std::string out;
  encode_result(frame, out);
  return out;
}

DecodeStatus decode_result(std::string_view bytes, ResultFrame& frame, std::size_t& consumed) {
  if (bytes.size() >= 4) {
    const auto magic = get<std::uint32_t>(bytes, kMagicAt);
    if (magic == kBenchMagic) return decode_bench(bytes, frame, consumed);
    if (magic != kMagic) return DecodeStatus::kMalformed;
  }
  if (bytes.size() < kHeaderSize) return DecodeStatus::kIncomplete;
  const auto flags = get<std::uint8_t>(bytes, kFlagsAt);
  const auto length = get<std::uint32_t>(bytes, kLengthAt);
  const auto output_length = get<std::uint32_t>(bytes, kOutputLengthAt);
  if ((flags & ~kKnownFlags) != 0 || length > kMaxMessage || output_length > kMaxMessage) {
    return DecodeStatus::kMalformed;
  }
  if (bytes.size() - kHeaderSize < std::size_t{length} + output_length) {
    return DecodeStatus::kIncomplete;
  }
  frame.index = get<std::uint32_t>(bytes, kIndexAt);
  frame.failed = (flags & kFailedFlag) != 0;
  frame.left_processes = (flags & kLeftProcessesFlag) != 0;
  frame.duration_ns = get<std::uint64_t>(bytes, kDurationAt);
  frame.output_overflowed = (flags & kOverflowedFlag) != 0;
  frame.output_left_out = get<std::uint64_t>(bytes, kLeftOutAt);
  frame.next_output_at = get<std::uint64_t>(bytes, kNextOutputAt);
  frame.cycle_ns = get<std::uint64_t>(bytes, kCycleAt);
  frame.message.assign(bytes.substr(kHeaderSize, length));
  frame.output.assign(bytes.substr(kHeaderSize + length, output_length));
  frame.bench.reset();
  consumed = kHeaderSize + length + output_length;
  return DecodeStatus::kComplete;
}

}  // namespace proctor
