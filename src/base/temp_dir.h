#pragma once

namespace proctor {

/// The directory where the harness makes the temporary files it needs
/// (where anonymous memory files are missing): the one set last, else
/// P_tmpdir.
const char* temporary_directory();

/// Sets that directory for the rest of the process; the text must outlive
/// it. Null restores P_tmpdir.
void set_temporary_directory(const char* directory);

}  // namespace proctor
