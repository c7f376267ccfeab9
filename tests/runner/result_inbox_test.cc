#include "run/result_inbox.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "workers/protocol.h"
#include "workers/result_ring.h"

namespace proctor {
namespace {

using Found = ResultInbox::Found;

std::string frame_bytes(std::uint32_t index, std::uint32_t sequence) {
  ResultFrame frame{index, false, 1, ""};
  frame.sequence = sequence;
  return encode_result(frame);
}

/// A socket pair whose harness end is non-blocking, as the run's is.
class Socket {
 public:
  Socket() {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) std::abort();
    harness_ = ends[0];
    worker_ = ends[1];
    (void)fcntl(harness_, F_SETFL, O_NONBLOCK);
  }
  ~Socket() {
    close(harness_);
    close(worker_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  void send(const std::string& bytes) const {
    ASSERT_EQ(write(worker_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void deliver(ResultInbox& inbox) const {
    std::vector<char> buffer(4096);
    (void)inbox.read_socket(harness_, buffer);
  }

 private:
  int harness_ = -1;
  int worker_ = -1;
};

/// The indexes of the results `inbox` gives in turn for the tests `sent`,
/// until it has none; "malformed" ends the list when it finds bytes that
/// are not the next result.
std::vector<std::string> results(ResultInbox& inbox, std::deque<std::size_t> sent) {
  std::vector<std::string> got;
  while (!sent.empty()) {
    ResultFrame frame;
    const Found found = inbox.next(sent.front(), sent, false, frame);
    if (found == Found::kNothing) break;
    if (found == Found::kMalformed) {
      got.emplace_back("malformed");
      break;
    }
    got.push_back(std::to_string(frame.index));
    sent.pop_front();
  }
  return got;
}

void write_over(ResultRing& ring) {
  // What a test writing random bytes over its memory leaves.
  std::uint64_t state = 0x9E3779B97F4A7C15U;
  auto* const words = static_cast<std::uint64_t*>(ring.shared_memory());
  for (std::size_t i = 0; i < 64; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    words[i] = state;
  }
}

TEST(ResultInbox, MergesTheRingAndTheSocketInTheOrderTheWorkerRanTheTests) {
  ResultRing ring;
  Socket socket;
  ResultInbox inbox;
  ASSERT_EQ(ring.put(frame_bytes(10, 0)), ResultRing::Put::kLeft);
  socket.send(frame_bytes(11, 1));
  ASSERT_EQ(ring.put(frame_bytes(12, 2)), ResultRing::Put::kLeft);
  socket.deliver(inbox);
  inbox.take_ring(ring);
  EXPECT_EQ(results(inbox, {10, 11, 12}), (std::vector<std::string>{"10", "11", "12"}));
}

TEST(ResultInbox, ResultsSentAgainAfterTheRingWasWrittenOverCountOnce) {
  const struct {
    const char* what;
    // How many of the ring's three results the harness took before the
    // test wrote over it.
    std::size_t taken_before;
    bool written_over_before_taken;
  } cases[] = {
      {"none taken, the ring's garbage seen", 0, true},
      {"none taken, the ring never looked at again", 0, false},
      {"one taken", 1, true},
      {"all taken", 3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResultRing ring;
    Socket socket;
    ResultInbox inbox;
    std::string resent;
    for (std::uint32_t i = 0; i < 3; ++i) {
      const std::string frame = frame_bytes(20 + i, i);
      ASSERT_EQ(ring.put(frame), ResultRing::Put::kLeft);
      resent += frame;
    }
    std::deque<std::size_t> sent = {20, 21, 22, 23};
    std::vector<std::string> got;
    if (c.taken_before > 0) {
      inbox.take_ring(ring);
      for (std::size_t i = 0; i < c.taken_before; ++i) {
        ResultFrame frame;
        ASSERT_EQ(inbox.next(sent.front(), sent, false, frame), Found::kResult);
        got.push_back(std::to_string(frame.index));
        sent.pop_front();
      }
    }
    write_over(ring);
    if (c.written_over_before_taken) inbox.take_ring(ring);
    // The worker finds out, and sends what it left in the ring again,
    // then the result of the test that wrote over it.
    socket.send(resent + frame_bytes(23, 3));
    socket.deliver(inbox);
    inbox.take_ring(ring);
    for (const auto& index : results(inbox, sent)) got.push_back(index);
    EXPECT_EQ(got, (std::vector<std::string>{"20", "21", "22", "23"}));
    EXPECT_FALSE(ring.pending());
  }
}

TEST(ResultInbox, AResultThatNeverComesMakesTheNextOneMalformed) {
  // The ring is not believed; the socket skips a result: it is lost, and
  // the run must not wait for it.
  ResultRing ring;
  Socket socket;
  ResultInbox inbox;
  ASSERT_EQ(ring.put(frame_bytes(30, 0)), ResultRing::Put::kLeft);
  write_over(ring);
  inbox.take_ring(ring);
  socket.send(frame_bytes(31, 1));
  socket.deliver(inbox);
  EXPECT_EQ(results(inbox, {30, 31}), std::vector<std::string>{"malformed"});
}

TEST(ResultInbox, AFrameChangedInTheRingIsNotBelievedButWaitsForTheSocket) {
  ResultRing ring;
  Socket socket;
  ResultInbox inbox;
  const std::string frame = frame_bytes(40, 0);
  ASSERT_EQ(ring.put(frame), ResultRing::Put::kLeft);
  // The last byte of the frame, its counts untouched.
  char* const bytes = static_cast<char*>(ring.shared_memory()) + 2 * sizeof(std::uint64_t);
  bytes[frame.size() - 1] ^= 1;
  inbox.take_ring(ring);
  EXPECT_EQ(results(inbox, {40}), std::vector<std::string>{});
  socket.send(frame);
  socket.deliver(inbox);
  EXPECT_EQ(results(inbox, {40}), std::vector<std::string>{"40"});
}

TEST(ResultInbox, AFrameChangedOnTheSocketIsMalformed) {
  Socket socket;
  ResultInbox inbox;
  std::string frame = frame_bytes(50, 0);
  frame.back() ^= 1;
  socket.send(frame);
  socket.deliver(inbox);
  EXPECT_EQ(results(inbox, {50}), std::vector<std::string>{"malformed"});
}

}  // namespace
}  // namespace proctor
