#pragma once

// Helpers for tests of the terminfo loader: compiled entries built byte by
// byte (for layouts tic never writes) or compiled from source with tic.

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/process.h"

namespace proctor::testing {

// Capability positions in the compiled format.
inline constexpr std::size_t kColorsIndex = 13;
inline constexpr std::size_t kSgr0Index = 39;
inline constexpr std::size_t kSgrIndex = 131;
inline constexpr std::size_t kOpIndex = 297;
inline constexpr std::size_t kSetafIndex = 359;
inline constexpr std::size_t kSetabIndex = 360;

/// A compiled entry in the legacy format, laid out the way tic does it.
struct RawEntry {
  bool wide = false;  ///< 32-bit numbers (magic 01036)
  std::string names = "raw|hand-built entry";
  std::vector<std::int8_t> booleans;
  std::vector<std::int32_t> numbers;  ///< -1 absent, -2 cancelled
  /// String capabilities by position; a missing position is absent, and
  /// nullopt marks a cancelled one.
  std::map<std::size_t, std::optional<std::string>> strings;
  std::size_t string_count = 0;  ///< at least one past the highest position

  void set_number(std::size_t index, std::int32_t value) {
    if (numbers.size() <= index) numbers.resize(index + 1, -1);
    numbers[index] = value;
  }
  void set_string(std::size_t index, std::optional<std::string> text) {
    strings[index] = std::move(text);
    if (string_count <= index) string_count = index + 1;
  }

  std::string bytes() const {
    std::string table;
    std::vector<std::int16_t> offsets(string_count, -1);
    for (const auto& [index, text] : strings) {
      if (!text) {
        offsets[index] = -2;
        continue;
      }
      offsets[index] = static_cast<std::int16_t>(table.size());
      table += *text;
      table += '\0';
    }
    std::string out;
    put16(out, wide ? 01036 : 0432);
    put16(out, static_cast<std::int32_t>(names.size() + 1));
    put16(out, static_cast<std::int32_t>(booleans.size()));
    put16(out, static_cast<std::int32_t>(numbers.size()));
    put16(out, static_cast<std::int32_t>(offsets.size()));
    put16(out, static_cast<std::int32_t>(table.size()));
    out += names;
    out += '\0';
    for (std::int8_t b : booleans) out += static_cast<char>(b);
    if (out.size() % 2 != 0) out += '\0';
    for (std::int32_t n : numbers) {
      if (wide) {
        put16(out, static_cast<std::int32_t>(static_cast<std::uint32_t>(n) & 0xffff));
        put16(out, static_cast<std::int32_t>(static_cast<std::uint32_t>(n) >> 16));
      } else {
        put16(out, n);
      }
    }
    for (std::int16_t offset : offsets) put16(out, offset);
    return out + table;
  }

  static void put16(std::string& out, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    out += static_cast<char>(bits & 0xff);
    out += static_cast<char>((bits >> 8) & 0xff);
  }
};

/// Overwrites the 16-bit little-endian header word `word` (0 = magic).
inline void patch_header(std::string& bytes, std::size_t word, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  bytes[2 * word] = static_cast<char>(bits & 0xff);
  bytes[2 * word + 1] = static_cast<char>((bits >> 8) & 0xff);
}

/// Compiles terminfo `source` with `tic [options] -o database` (the letter
/// layout), creating `database` and its parents as needed. Fails the
/// current test when tic does.
inline void compile_entries(const std::string& database, const std::string& source,
                            const std::string& scratch_dir,
                            const std::vector<std::string>& options = {}) {
  for (std::size_t slash = database.find('/', 1); slash != std::string::npos;
       slash = database.find('/', slash + 1)) {
    ::mkdir(database.substr(0, slash).c_str(), 0755);
  }
  ::mkdir(database.c_str(), 0755);
  const std::string source_path = scratch_dir + "/entries.src";
  write_file(source_path, source);
  ChildProcess spec;
  spec.program = PROCTOR_TIC;
  spec.args = {"tic"};
  spec.args.insert(spec.args.end(), options.begin(), options.end());
  spec.args.insert(spec.args.end(), {"-o", database, source_path});
  const ProcessResult result = run_process(spec);
  ASSERT_EQ(result.exit_status, 0) << "tic failed:\n" << result.err;
}

}  // namespace proctor::testing
