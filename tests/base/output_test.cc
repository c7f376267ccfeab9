#include "base/output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace proctor {
namespace {

// A scripted write(2): each call takes the next step. A positive step
// accepts at most that many bytes, 0 accepts none, a negative one fails
// with that errno. Past the script every call accepts everything.
struct Script {
  std::vector<int> steps;
  std::size_t next = 0;
  std::string written;
  std::vector<std::size_t> call_sizes;
};
Script* g_script = nullptr;

ssize_t scripted_write(int, const void* data, size_t size) {
  Script& s = *g_script;
  s.call_sizes.push_back(size);
  int step = s.next < s.steps.size() ? s.steps[s.next++] : static_cast<int>(size);
  if (step < 0) {
    errno = -step;
    return -1;
  }
  const size_t taken = std::min(size, static_cast<size_t>(step));
  s.written.append(static_cast<const char*>(data), taken);
  return static_cast<ssize_t>(taken);
}

class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override { g_script = &script_; }
  void TearDown() override { g_script = nullptr; }
  Script script_;
};

TEST_F(OutputTest, WriteAllRetriesInterruptsAndShortWrites) {
  script_.steps = {-EINTR, 3, -EINTR, 1, 100};
  ASSERT_TRUE(write_all(1, "hello world", &scripted_write));
  EXPECT_EQ(script_.written, "hello world");
  EXPECT_EQ(script_.call_sizes, (std::vector<std::size_t>{11, 11, 8, 8, 7}));
}

TEST_F(OutputTest, WriteAllReportsTheFailingCall) {
  script_.steps = {2, -EPIPE};
  const auto result = write_all(1, "hello", &scripted_write);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), IoError::from_errno(EPIPE));
  EXPECT_EQ(script_.written, "he");
}

// A pipe whose writing end is non-blocking and holds one page, as a reader
// that set O_NONBLOCK on a shared descriptor leaves it.
struct NonBlockingPipe {
  int read_end = -1;
  int write_end = -1;
  NonBlockingPipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    read_end = ends[0];
    write_end = ends[1];
    (void)fcntl(write_end, F_SETPIPE_SZ, 4096);
    (void)fcntl(write_end, F_SETFL, fcntl(write_end, F_GETFL) | O_NONBLOCK);
  }
  ~NonBlockingPipe() {
    if (read_end >= 0) (void)close(read_end);
    if (write_end >= 0) (void)close(write_end);
  }
  NonBlockingPipe(const NonBlockingPipe&) = delete;
  NonBlockingPipe& operator=(const NonBlockingPipe&) = delete;
};

TEST_F(OutputTest, FullNonBlockingDescriptorIsWaitedFor) {
  // The script says EAGAIN where a full pipe would; the descriptor it
  // waits on is a real, writable one.
  NonBlockingPipe pipe;
  ASSERT_GE(pipe.write_end, 0);
  script_.steps = {2, -EAGAIN, -EAGAIN, 3};
  ASSERT_TRUE(write_all(pipe.write_end, "hello world", &scripted_write));
  EXPECT_EQ(script_.written, "hello world");
  EXPECT_EQ(script_.call_sizes, (std::vector<std::size_t>{11, 9, 9, 9, 6}));
}

TEST(OutputNonBlocking, SlowReaderGetsEveryByteThroughAFullPipe) {
  NonBlockingPipe pipe;
  ASSERT_GE(pipe.write_end, 0);
  std::string data;
  for (int i = 0; data.size() < 200000; ++i) data += "line " + std::to_string(i) + "\n";
  std::string received;
  std::thread reader([&] {
    // Late and in small bites, so that the writer finds the pipe full many
    // times over.
    usleep(50 * 1000);
    char chunk[512];
    while (true) {
      const ssize_t got = read(pipe.read_end, chunk, sizeof chunk);
      if (got <= 0) break;
      received.append(chunk, static_cast<std::size_t>(got));
    }
  });
  Output out(pipe.write_end);
  const auto written = out.write(data);
  const auto flushed = out.flush();
  (void)close(pipe.write_end);
  pipe.write_end = -1;
  reader.join();
  ASSERT_TRUE(written) << render_io_error(written.error());
  ASSERT_TRUE(flushed);
  EXPECT_EQ(received.size(), data.size());
  EXPECT_TRUE(received == data);
}

TEST_F(OutputTest, WriteThatAcceptsNothingIsWriteZero) {
  script_.steps = {0};
  const auto result = write_all(1, "x", &scripted_write);
  ASSERT_FALSE(result);
  EXPECT_EQ(render_io_error(result.error()), "write_zero: failed to write whole buffer");
}

TEST_F(OutputTest, LineBufferedUntilANewline) {
  Output out(1, &scripted_write);
  ASSERT_TRUE(out.write("<a>"));
  ASSERT_TRUE(out.write("<b>"));
  EXPECT_EQ(script_.written, "");
  ASSERT_TRUE(out.write("c\nd"));
  EXPECT_EQ(script_.written, "<a><b>c\nd");
  EXPECT_EQ(script_.call_sizes.size(), 1U);
  ASSERT_TRUE(out.write("e"));
  ASSERT_TRUE(out.flush());
  EXPECT_EQ(script_.written, "<a><b>c\nde");
  ASSERT_TRUE(out.flush());  // nothing held: no empty write of consequence
  EXPECT_EQ(script_.written, "<a><b>c\nde");
}

TEST_F(OutputTest, HoldingKeepsLinesUntilDeliveredOrFull) {
  Output out(1, &scripted_write);
  out.hold(true);
  ASSERT_TRUE(out.write("one\n"));
  ASSERT_TRUE(out.flush());
  ASSERT_TRUE(out.write("two\n"));
  EXPECT_EQ(script_.written, "");
  ASSERT_TRUE(out.deliver_held());
  EXPECT_EQ(script_.written, "one\ntwo\n");
  EXPECT_EQ(script_.call_sizes.size(), 1U);

  // A full buffer is written out, holding or not.
  const std::string line(100, 'x');
  for (int i = 0; i < 11; ++i) ASSERT_TRUE(out.write(line + "\n"));
  EXPECT_EQ(script_.written.size(), 8U + 10 * 101);

  // Not holding, the line buffer is back, and deliver_held leaves an
  // unfinished line alone.
  ASSERT_TRUE(out.deliver_held());
  out.hold(false);
  ASSERT_TRUE(out.write("no newline"));
  ASSERT_TRUE(out.deliver_held());
  EXPECT_EQ(script_.written.size(), 8U + 11 * 101);
  ASSERT_TRUE(out.write("!\n"));
  EXPECT_EQ(script_.written.substr(script_.written.size() - 12), "no newline!\n");
}

TEST_F(OutputTest, LargeDataGoesStraightThrough) {
  Output out(1, &scripted_write);
  const std::string big(5000, 'x');
  ASSERT_TRUE(out.write("head"));
  ASSERT_TRUE(out.write(big));
  EXPECT_EQ(script_.written, "head" + big);
}

TEST_F(OutputTest, FailedFlushDropsHeldBytesAndReportsOnce) {
  script_.steps = {-ENOSPC};
  Output out(1, &scripted_write);
  ASSERT_TRUE(out.write("abc"));
  const auto failed = out.write("\n");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), IoError::from_errno(ENOSPC));
  ASSERT_TRUE(out.flush());
  EXPECT_EQ(script_.written, "");
}

TEST_F(OutputTest, FailedFlushOfAFullBufferEndsTheWrite) {
  // Held bytes that no longer fit must go out before anything else; when
  // that fails the write fails with the same error, whatever its size.
  const struct {
    const char* what;
    std::size_t next_size;
  } cases[] = {{"data that would fit once flushed", 300}, {"data larger than the buffer", 4000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    script_ = Script{};
    script_.steps = {-EIO};
    Output out(1, &scripted_write);
    ASSERT_TRUE(out.write(std::string(900, 'a')));
    const auto failed = out.write(std::string(c.next_size, 'b'));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), IoError::from_errno(EIO));
    EXPECT_EQ(script_.written, "");
  }
}

}  // namespace
}  // namespace proctor
