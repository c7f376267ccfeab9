/*
 * Checks how a test run is split into shards: reading the pair of settings, choosing a shard's
 * entries and touching the status file. The reading tests hand read_shard a fake environment and
 * compare either the resulting Shard or the exact error text. The selection tests give keep_shard
 * pointers into a small table, so that a kept entry can be traced back to its position. The status
 * file tests work on real files in temporary directories, and one of them runs in a child process
 * because it gives up privileges.
 */
#include "driver/sharding.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_environment.h"
#include "support/process.h"

namespace proctor {
namespace {

using testing::drop_privileges;
using testing::FakeEnvironment;
using testing::in_child;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// A nullopt argument leaves its variable out of the environment, so a case can set one of the pair
// without the other.
FakeEnvironment sharding_environment(const std::optional<std::string>& total,
                                     const std::optional<std::string>& index) {
  FakeEnvironment env;
  if (total) env.set(kTotalShardsVariable, *total);
  if (index) env.set(kShardIndexVariable, *index);
  return env;
}

TEST(ReadShard, NeitherVariableMeansNoSharding) {
  const FakeEnvironment env;
  const auto shard = read_shard(env);
  ASSERT_TRUE(shard);
  // The result has two layers: the outer one says that reading succeeded, the inner optional that
  // no shard was asked for.
  EXPECT_FALSE(shard.value().has_value());
  // Both names must be looked up even when the first is unset; otherwise an index without a total
  // would go unnoticed.
  EXPECT_TRUE(env.was_read(kTotalShardsVariable));
  EXPECT_TRUE(env.was_read(kShardIndexVariable));
}

// Rows give the total first, but Shard holds the index first: "3" and "2" become {2, 3}. A single
// plus sign and leading zeros are accepted, and the last row is the largest total that 64 bits
// hold, with its last index.
TEST(ReadShard, WellFormedPairs) {
  const struct {
    const char* total;
    const char* index;
    Shard shard;
  } cases[] = {
      {"1", "0", {0, 1}},
      {"3", "0", {0, 3}},
      {"3", "2", {2, 3}},
      {"10", "9", {9, 10}},
      {"+4", "03", {3, 4}},
      {"18446744073709551615",
       "18446744073709551614",
       {18446744073709551614U, 18446744073709551615U}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.total) + "/" + c.index);
    const auto shard = read_shard(sharding_environment(c.total, c.index));
    ASSERT_TRUE(shard);
    ASSERT_TRUE(shard.value().has_value());
    EXPECT_EQ(*shard.value(), c.shard);
  }
}

// A lone variable is reported as such before its value is parsed. Values one past the 64-bit
// range, a second sign and surrounding blanks are all refused, and bytes that cannot be printed
// appear as \x escapes, so a newline shows as \x0a.
TEST(ReadShard, MalformedSettingsAreFatalAndNameTheVariable) {
  using Text = std::optional<std::string>;
  const Text unset;
  const struct {
    Text total;
    Text index;
    const char* message;
  } cases[] = {
      {"4", unset, "TEST_TOTAL_SHARDS is `4`, but TEST_SHARD_INDEX is unset; set both or neither."},
      {unset, "1", "TEST_SHARD_INDEX is `1`, but TEST_TOTAL_SHARDS is unset; set both or neither."},
      {"", unset, "TEST_TOTAL_SHARDS is ``, but TEST_SHARD_INDEX is unset; set both or neither."},
      {"0", "0", "TEST_TOTAL_SHARDS is `0`, should be a positive integer."},
      {"", "0", "TEST_TOTAL_SHARDS is ``, should be a positive integer."},
      {"abc", "0", "TEST_TOTAL_SHARDS is `abc`, should be a positive integer."},
      {"-2", "0", "TEST_TOTAL_SHARDS is `-2`, should be a positive integer."},
      {"1.5", "0", "TEST_TOTAL_SHARDS is `1.5`, should be a positive integer."},
      {" 2", "0", "TEST_TOTAL_SHARDS is ` 2`, should be a positive integer."},
      {"2 ", "0", "TEST_TOTAL_SHARDS is `2 `, should be a positive integer."},
      {"0x10", "0", "TEST_TOTAL_SHARDS is `0x10`, should be a positive integer."},
      {"++2", "0", "TEST_TOTAL_SHARDS is `++2`, should be a positive integer."},
      {"18446744073709551616", "0",
       "TEST_TOTAL_SHARDS is `18446744073709551616`, should be a positive integer."},
      {"\xff"
       "2",
       "0", "TEST_TOTAL_SHARDS is `\\xff2`, should be a positive integer."},
      {"2\n", "0", "TEST_TOTAL_SHARDS is `2\\x0a`, should be a positive integer."},
      {"4", "-1", "TEST_SHARD_INDEX is `-1`, should be a non-negative integer."},
      {"4", "", "TEST_SHARD_INDEX is ``, should be a non-negative integer."},
      {"4", "one", "TEST_SHARD_INDEX is `one`, should be a non-negative integer."},
      {"4", "4", "TEST_SHARD_INDEX is `4`, should be less than TEST_TOTAL_SHARDS, which is `4`."},
      {"3", "7", "TEST_SHARD_INDEX is `7`, should be less than TEST_TOTAL_SHARDS, which is `3`."},
      {"1", "1", "TEST_SHARD_INDEX is `1`, should be less than TEST_TOTAL_SHARDS, which is `1`."},
      {"18446744073709551615", "18446744073709551615",
       "TEST_SHARD_INDEX is `18446744073709551615`, should be less than TEST_TOTAL_SHARDS, which "
       "is `18446744073709551615`."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const auto shard = read_shard(sharding_environment(c.total, c.index));
    ASSERT_FALSE(shard);
    EXPECT_EQ(shard.error().message, c.message);
    // These errors come from the settings themselves, so there is no system error to attach as a
    // cause.
    EXPECT_FALSE(shard.error().cause.has_value());
  }
}

// There are 28 names, so count must not exceed 28; a larger one would read past the array.
std::vector<TestEntry> numbered_entries(std::size_t count) {
  static const char* const kNames[] = {"a::a", "a::b", "a::c", "b::a", "b::b", "b::c", "c::a",
                                       "c::b", "c::c", "d::a", "d::b", "d::c", "e::a", "e::b",
                                       "e::c", "f::a", "f::b", "f::c", "g::a", "g::b", "g::c",
                                       "h::a", "h::b", "h::c", "i::a", "i::b", "i::c", "j::a"};
  std::vector<TestEntry> entries;
  for (std::size_t i = 0; i < count; ++i) {
    // The flags vary on different periods: entries 4, 9 and 14 are benchmarks, entries 2, 5 and 8
    // are ignored, and entry 14 is both. Sharding has to go by position whatever the flags say.
    entries.push_back({.name = kNames[i], .benchmark = i % 5 == 4, .ignored = i % 3 == 2});
  }
  return entries;
}

TEST(KeepShard, TheShardsHoldEveryEntryExactlyOnceInOrder) {
  // The totals 27, 28 and 29 surround the largest table; the last two leave far more shards than
  // entries.
  const std::uint64_t totals[] = {1, 2, 3, 4, 5, 7, 8, 27, 28, 29, 1000, 18446744073709551615U};
  for (std::size_t size = 0; size <= 28; ++size) {
    const auto table = numbered_entries(size);
    std::vector<const TestEntry*> all;
    for (const auto& entry : table) all.push_back(&entry);
    for (const std::uint64_t total : totals) {
      SCOPED_TRACE("size " + std::to_string(size) + ", total " + std::to_string(total));
      std::vector<int> seen(size, 0);
      std::size_t smallest = size, largest = 0;
      // Visiting all shards of the largest total would never finish. Forty are enough, since with
      // more shards than entries the entry at position p lies in shard p.
      const std::uint64_t shards_to_check = total < 40 ? total : 40;
      for (std::uint64_t index = 0; index < shards_to_check; ++index) {
        const auto kept = keep_shard(all, Shard{index, total});
        smallest = std::min(smallest, kept.size());
        largest = std::max(largest, kept.size());
        std::size_t previous = 0;
        for (std::size_t i = 0; i < kept.size(); ++i) {
          // The kept pointers point into table, so subtracting its start gives the position. The
          // table must not grow after the pointers are taken, or they would dangle.
          const auto position = static_cast<std::size_t>(kept[i] - table.data());
          ASSERT_LT(position, size);
          // Entries are dealt out in turn: with a total of 3, shard 1 holds positions 1, 4, 7 and
          // so on.
          EXPECT_EQ(position % total, index);
          if (i > 0) {
            EXPECT_GT(position, previous);
          }
          previous = position;
          ++seen[position];
        }
      }
      // With more shards than were looked at, every entry still lies in the
      // first ones: there are at most 28 entries.
      for (std::size_t k = 0; k < size; ++k) EXPECT_EQ(seen[k], 1) << "entry " << k;
      // Dealing in turn keeps the sizes even: 28 entries over 8 shards give four shards of 4 and
      // four of 3.
      EXPECT_LE(largest - smallest, 1U);
    }
  }
}

// A total of zero must be caught before it is used as a divisor. An index equal to or above the
// total matches no remainder, so those shards are empty too.
TEST(KeepShard, AShardThatCannotExistHoldsNothing) {
  const auto table = numbered_entries(5);
  std::vector<const TestEntry*> all;
  for (const auto& entry : table) all.push_back(&entry);
  EXPECT_TRUE(keep_shard(all, Shard{0, 0}).empty());
  EXPECT_TRUE(keep_shard(all, Shard{3, 3}).empty());
  EXPECT_TRUE(keep_shard(all, Shard{9, 2}).empty());
}

// --- The status file --------------------------------------------------------

constexpr int kCannotDropPrivileges = 250;

// A failed stat yields a zero time, which is older than the time make_old sets, so a comparison
// against that time fails instead of passing by accident.
timespec modification_time(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return {};
  return info.st_mtim;
}

// Sets the times of `path` to 2001-09-09, long before any test runs.
void make_old(const std::string& path) {
  // The first element is the access time, the second the modification time. A failed assertion
  // below leaves only this helper; the calling test continues.
  const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
}

TEST(TouchShardStatusFile, NoFileTouchesNothing) {
  EXPECT_TRUE(touch_shard_status_file(std::nullopt));
}

TEST(TouchShardStatusFile, CreatesAMissingFileEmptyWithTheUmaskApplied) {
  TempDir dir;
  const std::string path = dir.file("status");
  // The umask belongs to the whole process, so it is put back right after the call, before an
  // assertion can leave the test. A mode of 0666 under 027 becomes 0640.
  const mode_t saved = umask(027);
  const auto touched = touch_shard_status_file(std::string_view(path));
  umask(saved);
  ASSERT_TRUE(touched);
  EXPECT_EQ(read_file(path), "");
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(info.st_mode & 07777, 0640U);
}

TEST(TouchShardStatusFile, UpdatesTheTimeOfWhatExistsAndKeepsItsContents) {
  TempDir dir;
  write_file(dir.file("file"), "kept");
  ASSERT_EQ(mkdir(dir.file("directory").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
  for (const char* name : {"file", "directory", "fifo"}) {
    SCOPED_TRACE(name);
    const std::string path = dir.file(name);
    // Something just created already has a recent time, so without this step the check below would
    // pass even if nothing were touched.
    make_old(path);
    // A FIFO without a reader must not stall the call; the test's timeout
    // would catch a blocking open.
    ASSERT_TRUE(touch_shard_status_file(std::string_view(path)));
    EXPECT_GT(modification_time(path).tv_sec, 1000000000);
  }
  EXPECT_EQ(read_file(dir.file("file")), "kept");
}

TEST(TouchShardStatusFile, FailureIsFatalWithTheCause) {
  TempDir dir;
  write_file(dir.file("file"), "a regular file");
  const struct {
    std::string path;
    int error;
  } cases[] = {
      {dir.file("missing/status"), ENOENT},
      {dir.file("file/status"), ENOTDIR},
      {"", ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto touched = touch_shard_status_file(std::string_view(c.path));
    ASSERT_FALSE(touched);
    EXPECT_EQ(touched.error().message,
              "Failed to touch the shard status file `" + c.path + "` (TEST_SHARD_STATUS_FILE)");
    ASSERT_TRUE(touched.error().cause.has_value());
    // The message names only the path and the variable; the errno value travels separately in the
    // cause.
    EXPECT_EQ(*touched.error().cause, IoError::from_errno(c.error));
  }
}

TEST(TouchShardStatusFile, AnUnwritableDirectoryIsPermissionDenied) {
  TempDir dir;
  // The child must be able to pass through this directory after giving up its privileges;
  // otherwise EACCES could come from here and not from the locked one.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const std::string locked = dir.file("locked");
  ASSERT_EQ(mkdir(locked.c_str(), 0555), 0);
  const std::string path = locked + "/status";
  // Root may write despite mode 0555, so the attempt needs an ordinary user. Privileges are
  // dropped in a child to leave the test process as it was, and the returned number tells the
  // outcome: 0 for a touch that worked, 250 when privileges could not be dropped, otherwise the
  // error code, or 1 without a cause.
  const int status = in_child([&path] {
    if (!drop_privileges()) return kCannotDropPrivileges;
    const auto touched = touch_shard_status_file(std::string_view(path));
    if (touched) return 0;
    return touched.error().cause ? touched.error().cause->os_code() : 1;
  });
  if (status == kCannotDropPrivileges) GTEST_SKIP() << "cannot leave root to test permissions";
  EXPECT_EQ(status, EACCES);
  EXPECT_FALSE(read_file(path).has_value());
}

}  // namespace
}  // namespace proctor
