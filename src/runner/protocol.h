#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace proctor {

// The conversation between the harness and a worker over their control
// socket, in the byte order of the machine both run on. The harness sends
// the plan index of the next test as 4 bytes; the worker answers each with
// one result frame once the test's output is flushed:
//
//   magic u32 | index u32 | failed u8 | duration_ns u64 | length u32 | message

/// One test's result as a worker reports it.
struct ResultFrame {
  std::uint32_t index = 0;
  bool failed = false;
  std::uint64_t duration_ns = 0;
  std::string message;
};

std::string encode_result(const ResultFrame& frame);

enum class DecodeStatus : unsigned char { kComplete, kIncomplete, kMalformed };

/// Decodes the frame at the front of `bytes`. On kComplete, fills `frame`
/// and sets `consumed` to the frame's length.
DecodeStatus decode_result(std::string_view bytes, ResultFrame& frame, std::size_t& consumed);

}  // namespace proctor
