#include "workers/result_ring.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace proctor {
namespace {

constexpr ResultRing::Put kLeft = ResultRing::Put::kLeft;
constexpr ResultRing::Put kRefused = ResultRing::Put::kRefused;
constexpr ResultRing::Take kTaken = ResultRing::Take::kTaken;
constexpr ResultRing::Take kBroken = ResultRing::Take::kBroken;

std::string frame_of(std::size_t size, char fill) { return std::string(size, fill); }

TEST(ResultRing, FramesComeOutInOrderAcrossTheWrap) {
  ResultRing ring;
  std::string taken;
  std::string expected;
  // Sizes that do not divide the ring, so frames straddle its end.
  for (int round = 0; round < 40; ++round) {
    for (int i = 0; i < 7; ++i) {
      const std::string frame = frame_of(997 + static_cast<std::size_t>(i * 13),
                                         static_cast<char>('a' + (round + i) % 26));
      ASSERT_EQ(ring.put(frame), kLeft) << round << ' ' << i;
      expected += frame;
    }
    EXPECT_TRUE(ring.pending());
    ASSERT_EQ(ring.take(taken), kTaken);
    EXPECT_FALSE(ring.pending());
  }
  EXPECT_EQ(taken, expected);
}

TEST(ResultRing, RefusesWhatDoesNotFitUntilTheHarnessTakes) {
  ResultRing ring;
  EXPECT_EQ(ring.put(frame_of(ResultRing::kLargestFrame + 1, 'x')), kRefused);
  std::size_t put = 0;
  while (ring.put(frame_of(ResultRing::kLargestFrame, 'y')) == kLeft)
    put += ResultRing::kLargestFrame;
  EXPECT_EQ(put, std::size_t{64} * 1024);
  // A smaller one still fits nowhere: the ring is full, not fragmented.
  EXPECT_EQ(ring.put("z"), kRefused);
  std::string taken;
  ASSERT_EQ(ring.take(taken), kTaken);
  EXPECT_EQ(taken.size(), put);
  EXPECT_EQ(ring.put("z"), kLeft);
}

TEST(ResultRing, AWorkerInAnotherProcessLeavesFramesThatOutliveIt) {
  ResultRing ring;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (int i = 0; i < 3; ++i) (void)ring.put("frame" + std::to_string(i));
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  std::string taken;
  ASSERT_EQ(ring.take(taken), kTaken);
  EXPECT_EQ(taken, "frame0frame1frame2");
  // A worker that starts in the slot starts with an empty ring.
  ring.reset();
  EXPECT_FALSE(ring.pending());
  ASSERT_EQ(ring.put("next"), kLeft);
  taken.clear();
  ASSERT_EQ(ring.take(taken), kTaken);
  EXPECT_EQ(taken, "next");
}

TEST(ResultRing, CountersAWorkerCouldNotHaveWrittenAreRefused) {
  // A test may write over its process's memory, the ring included: the
  // harness takes nothing from a count that goes back or claims more than
  // the ring holds. The count of bytes put is the memory's first word.
  for (const std::uint64_t put :
       {std::uint64_t{1}, std::uint64_t{3} + 64 * 1024 + 1, ~std::uint64_t{0}}) {
    ResultRing ring;
    ASSERT_EQ(ring.put("abc"), kLeft);
    std::string taken;
    ASSERT_EQ(ring.take(taken), kTaken);
    std::memcpy(ring.shared_memory(), &put, sizeof put);
    EXPECT_EQ(ring.take(taken), kBroken) << put;
    EXPECT_EQ(taken, "abc");
  }
}

TEST(ResultRing, AFrameIsWholeWhenItsCountShows) {
  // A writer on another thread, as the worker is in another process: the
  // reader must never see the count of a frame before its bytes.
  ResultRing ring;
  constexpr int kFrames = 2000;
  constexpr std::size_t kTotal = std::size_t{kFrames} * ResultRing::kLargestFrame;
  const auto fill = [](std::size_t frame) { return static_cast<char>(1 + frame % 250); };
  std::atomic<bool> written{false};
  std::thread writer([&] {
    for (std::size_t i = 0; i < kFrames; ++i) {
      const std::string frame = frame_of(ResultRing::kLargestFrame, fill(i));
      while (ring.put(frame) != kLeft) std::this_thread::yield();
    }
    written = true;
  });
  std::string taken;
  std::size_t checked = 0;
  bool whole = true;
  while (!written || ring.pending()) {
    taken.clear();
    EXPECT_EQ(ring.take(taken), kTaken);
    // Once a byte is wrong the rest is only drained, for the writer.
    for (std::size_t i = 0; whole && i < taken.size(); ++i, ++checked) {
      whole = taken[i] == fill(checked / ResultRing::kLargestFrame);
    }
  }
  writer.join();
  EXPECT_TRUE(whole) << "byte " << checked << " was taken before it was written";
  if (whole) {
    EXPECT_EQ(checked, kTotal);
  }
}

}  // namespace
}  // namespace proctor
