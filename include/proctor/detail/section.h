#pragma once

/// PROCTOR_SECTION: the guard of one section of a test body. The harness
/// runs the body once per leaf section; the guard asks the harness's
/// section tracker whether its section is the one to enter on this run.

#include "proctor/detail/text.h"

namespace proctor::detail {

class SectionGuard {
 public:
  /// Enters the section `name` (written at `file:line`) when it is on the
  /// path of the leaf this run of the body is for.
  SectionGuard(Chars name, const char* file, unsigned line);
  /// Leaves the section, normally or by an exception.
  ~SectionGuard();
  SectionGuard(const SectionGuard&) = delete;
  SectionGuard& operator=(const SectionGuard&) = delete;

  /// Whether the section runs.
  explicit operator bool() const noexcept { return entered_; }

 private:
  int exceptions_ = 0;
  bool entered_ = false;
};

}  // namespace proctor::detail
