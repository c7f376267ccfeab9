/*
 * Converts result frames to and from the bytes a worker sends. The decoder takes whatever has
 * arrived so far and tells a frame that needs more bytes from one that can never be valid.
 */
#include "runner/protocol.h"

#include <cstring>

namespace proctor {

namespace {

constexpr std::uint32_t kMagic = 0x52545250;  // "PRTR" in little-endian bytes
// 21 bytes without padding: magic at 0, index at 4, failed at 8, duration at 9, length at 17;
// decode_result repeats these offsets.
constexpr std::size_t kHeaderSize = 4 + 4 + 1 + 8 + 4;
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
  // Copied because a field such as the duration, at offset 9, may be misaligned for its type.
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

}  // namespace

std::string encode_result(const ResultFrame& frame) {
  std::string out;
  // Cut to the limit, since decode_result rejects anything longer.
  const std::size_t length = frame.message.size() < kMaxMessage ? frame.message.size()
                                                                 : kMaxMessage;
  out.reserve(kHeaderSize + length);
  put(out, kMagic);
  put(out, frame.index);
  put(out, static_cast<std::uint8_t>(frame.failed ? 1 : 0));
  put(out, frame.duration_ns);
  put(out, static_cast<std::uint32_t>(length));
  out.append(frame.message, 0, length);
  return out;
}

DecodeStatus decode_result(std::string_view bytes, ResultFrame& frame, std::size_t& consumed) {
  // Tested before the size, so wrong leading bytes are refused without waiting for a full header.
  if (bytes.size() >= 4 && get<std::uint32_t>(bytes, 0) != kMagic) {
    return DecodeStatus::kMalformed;
  }
  if (bytes.size() < kHeaderSize) return DecodeStatus::kIncomplete;
  const auto failed = get<std::uint8_t>(bytes, 8);
  const auto length = get<std::uint32_t>(bytes, 17);
  if (failed > 1 || length > kMaxMessage) return DecodeStatus::kMalformed;
  // Can't wrap, because a full header is known to be present. A 5-byte message needs 26 bytes in
  // total; until then `frame` and `consumed` stay untouched.
  if (bytes.size() - kHeaderSize < length) return DecodeStatus::kIncomplete;
  frame.index = get<std::uint32_t>(bytes, 4);
  frame.failed = failed == 1;
  frame.duration_ns = get<std::uint64_t>(bytes, 9);
  frame.message.assign(bytes.substr(kHeaderSize, length));
  consumed = kHeaderSize + length;
  return DecodeStatus::kComplete;
}

}  // namespace proctor
