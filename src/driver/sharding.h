#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/environment.h"
#include "base/fatal_error.h"
#include "base/test_entry.h"

namespace proctor {

// The sharding protocol of Bazel and the runners modelled on it: a runner
// that splits one test executable over N processes starts each with the
// total and its own index, and learns from the status file that the
// executable understood them.
inline constexpr char kTotalShardsVariable[] = "TEST_TOTAL_SHARDS";
inline constexpr char kShardIndexVariable[] = "TEST_SHARD_INDEX";
inline constexpr char kShardStatusFileVariable[] = "TEST_SHARD_STATUS_FILE";

/// This process's share of a sharded run: shard `index` of `total`, with
/// index < total.
struct Shard {
  std::uint64_t index = 0;
  std::uint64_t total = 1;
  friend bool operator==(const Shard&, const Shard&) = default;
};

/// The shard named by TEST_TOTAL_SHARDS and TEST_SHARD_INDEX; nothing when
/// both are unset. A fatal stop, naming the variable and its value, when
/// only one of them is set, when either is not a number (the command line's
/// number rule), when the total is 0, or when the index is not below the
/// total. The raw bytes are read: a value that is not UTF-8 is an error
/// too, not an unset variable.
Checked<std::optional<Shard>> read_shard(const Environment& env);

/// A sharding variable as read: its name, for messages, and its raw value.
struct ShardVariable {
  const char* name;
  std::optional<std::string_view> value;
};

/// The shard named by a total and an index read from any pair of variables,
/// with read_shard's rules and messages.
Checked<std::optional<Shard>> parse_shard(ShardVariable total, ShardVariable index);

/// `value` as it appears in a message of a variable: as is when it is
/// UTF-8 without control characters, otherwise with every byte outside
/// printable ASCII written as \xNN.
std::string printable_value(std::string_view value);

/// The entries that belong to `shard`, in their order. `entries` must be in
/// name order, the same in every shard of the run: entry k belongs to shard
/// k % total, so the shards together hold every entry exactly once and
/// differ in size by at most one. A shard with total 0 or an index not below
/// its total, which read_shard never gives, holds nothing.
std::vector<const TestEntry*> keep_shard(std::vector<const TestEntry*> entries, Shard shard);

/// When there is a status file (TEST_SHARD_STATUS_FILE), creates it (mode 0666 less
/// the umask) or updates the modification time of the existing one, leaving
/// its contents alone; a FIFO or a directory has its times updated. Never
/// blocks. A fatal stop, with the I/O error as its cause, when that fails.
Checked<void> touch_shard_status_file(std::optional<std::string_view> path);

}  // namespace proctor
