#include "workers/result_ring.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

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

TEST(ResultRing, TheWorkerFindsOutWhetherATestWroteOverIt) {
  ResultRing ring;
  ASSERT_EQ(ring.put("one"), kLeft);
  ASSERT_EQ(ring.put("two"), kLeft);
  EXPECT_TRUE(ring.intact());
  EXPECT_EQ(ring.unconfirmed(), "onetwo");
  // What the harness took needs no copy any more.
  std::string taken;
  ASSERT_EQ(ring.take(taken), kTaken);
  ASSERT_EQ(ring.put("three"), kLeft);
  EXPECT_EQ(ring.unconfirmed(), "three");
  EXPECT_TRUE(ring.intact());
  // The counts come first, then the bytes; bytes already taken may change.
  char* const bytes = static_cast<char*>(ring.shared_memory()) + 2 * sizeof(std::uint64_t);
  bytes[0] = 'X';
  EXPECT_TRUE(ring.intact());
  // Bytes not taken, and either count, may not.
  bytes[6] = 'X';
  EXPECT_FALSE(ring.intact());
  EXPECT_EQ(ring.unconfirmed(), "three");
  bytes[6] = 't';
  EXPECT_TRUE(ring.intact());
  for (const std::size_t count : {0U, 1U}) {
    std::uint64_t* const counter = static_cast<std::uint64_t*>(ring.shared_memory()) + count;
    const std::uint64_t was = *counter;
    *counter = 4;
    EXPECT_FALSE(ring.intact()) << count;
    *counter = was;
  }
  EXPECT_TRUE(ring.intact());
  // Abandoned, it takes nothing more; ignored, it gives nothing more.
  ring.abandon();
  EXPECT_EQ(ring.put("four"), kRefused);
  EXPECT_TRUE(ring.pending());
  ring.ignore();
  EXPECT_FALSE(ring.pending());
  taken.clear();
  EXPECT_EQ(ring.take(taken), kTaken);
  EXPECT_EQ(taken, "");
  ring.reset();
  EXPECT_EQ(ring.put("five"), kLeft);
  EXPECT_TRUE(ring.pending());
}

TEST(ResultRing, WhatTheHarnessHasNotTakenIsNeverWrittenOver) {
  // The room left is counted from the worker's own copy: a count of what
  // was taken that a test made larger frees nothing.
  ResultRing ring;
  ASSERT_EQ(ring.put(frame_of(ResultRing::kLargestFrame, 'a')), kLeft);
  const std::uint64_t beyond = ~std::uint64_t{0};
  std::memcpy(static_cast<char*>(ring.shared_memory()) + sizeof(std::uint64_t), &beyond,
              sizeof beyond);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(ring.put(frame_of(ResultRing::kLargestFrame, 'b')), kLeft);
  EXPECT_EQ(ring.put("c"), kRefused);
  EXPECT_EQ(ring.unconfirmed().size(), 4 * ResultRing::kLargestFrame);
  EXPECT_EQ(ring.unconfirmed().substr(0, 1), "a");
}

// The ring the test below puts into, and what the harness's side of it
// showed while the frame was being copied in.
ResultRing* g_ring_in_copy = nullptr;
volatile sig_atomic_t g_pending_during_copy = -1;
void* g_unreadable = nullptr;

// The copy of the frame reached the page that could not be read: looks at
// the ring from the harness's side, then lets the copy go on.
void look_in_the_middle_of_the_copy(int) {
  g_pending_during_copy = g_ring_in_copy->pending() ? 1 : 0;
  (void)mprotect(g_unreadable, static_cast<std::size_t>(getpagesize()), PROT_READ);
}

TEST(ResultRing, AFrameIsWholeWhenItsCountShows) {
  // The frame straddles two pages, the second unreadable until the copy
  // into the ring touches it: at that moment, with part of the frame
  // copied, the harness must not see anything to take.
  const auto page = static_cast<std::size_t>(getpagesize());
  void* const pages =
      mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(pages, MAP_FAILED);
  char* const bytes = static_cast<char*>(pages);
  std::memset(bytes, 'f', 2 * page);
  g_unreadable = bytes + page;
  ASSERT_EQ(mprotect(g_unreadable, page, PROT_NONE), 0);
  struct sigaction look {};
  look.sa_handler = &look_in_the_middle_of_the_copy;
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGSEGV, &look, &before), 0);
  ResultRing ring;
  g_ring_in_copy = &ring;
  const std::string_view frame(bytes + page - 100, 200);
  const ResultRing::Put put = ring.put(frame);
  sigaction(SIGSEGV, &before, nullptr);
  munmap(pages, 2 * page);
  ASSERT_EQ(put, kLeft);
  EXPECT_EQ(g_pending_during_copy, 0) << "the count showed before the bytes were there";
  EXPECT_TRUE(ring.pending());
  std::string taken;
  ASSERT_EQ(ring.take(taken), kTaken);
  EXPECT_EQ(taken, std::string(200, 'f'));
}

}  // namespace
}  // namespace proctor
