/*
 * Keeps the start of a test's output within the byte limit and counts the rest. Bytes arrive
 * through append(), directly or in chunks from append_file(), which stops reading once there is no
 * room. take() hands the text over and resets the counts.
 */
#include "process/captured_output.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

namespace proctor {

void CapturedOutput::append(std::string_view bytes) {
  // With a limit of 10 and 8 bytes kept, 5 more add 2 here and 3 to left_out_.
  const std::size_t kept = bytes.size() < room() ? bytes.size() : room();
  kept_.append(bytes.data(), kept);
  left_out_ += bytes.size() - kept;
}

std::string CapturedOutput::take() {
  std::string output = std::exchange(kept_, std::string());
  if (left_out_ > 0 || overflowed_) {
    if (!output.empty() && output.back() != '\n') output += '\n';
    output += "[output truncated: ";
    if (overflowed_) output += "more than ";
    output += std::to_string(left_out_) + " bytes left out]\n";
    left_out_ = 0;
    overflowed_ = false;
  }
  return output;
}

Result<void> CapturedOutput::append_file(int fd, std::uint64_t from, std::uint64_t to) {
  constexpr std::size_t kChunk = std::size_t{64} * 1024;
  const std::uint64_t total = to > from ? to - from : 0;
  // On the heap: the harness may run on a small stack.
  std::vector<char> chunk(kChunk);
  std::uint64_t done = 0;
  while (done < total && room() > 0) {
    const auto want = static_cast<std::size_t>(
        std::min<std::uint64_t>({total - done, std::uint64_t{kChunk}, std::uint64_t{room()}}));
    const ssize_t n = pread(fd, chunk.data(), want, static_cast<off_t>(from + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      leave_out(total - done);
      return IoError::from_errno(error);
    }
    // The file ends before `to`: the missing bytes are counted as left out below.
    if (n == 0) break;
    append(std::string_view(chunk.data(), static_cast<std::size_t>(n)));
    done += static_cast<std::uint64_t>(n);
  }
  leave_out(total - done);
  return {};
}

void CapturedOutput::discard() {
  // Swapping with a temporary frees the storage, which clear() would normally keep.
  std::string().swap(kept_);
  left_out_ = 0;
  overflowed_ = false;
}

}  // namespace proctor
