#include "base/temp_dir.h"

#include <cstdio>

namespace proctor {

namespace {

// Set once, by the main thread, before any worker exists.
const char* chosen_directory =
    nullptr;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

}  // namespace

const char* temporary_directory() {
  return chosen_directory != nullptr ? chosen_directory : P_tmpdir;
}

void set_temporary_directory(const char* directory) { chosen_directory = directory; }

}  // namespace proctor
