#pragma once

/// The templates behind PROCTOR_ASSERT_DIES and PROCTOR_EXPECT_DIES: the
/// statement, wrapped in a lambda, is called in a child process forked from
/// the one running the test; the harness library watches the child end.

#include "proctor/detail/failure.h"
#include "proctor/detail/warnings.h"

namespace proctor::detail {

/// Runs `run(context)` in a child process with its standard output and
/// error captured, and checks that the child dies (a signal or a non-zero
/// exit status) with output that contains `text`; records the failure as
/// the other checks do when it does not.
void check_dies(const CheckSite& site, const char* statement, Chars text, void (*run)(const void*),
                const void* context);

/// The same for a callable, called once in the child.
template <class Statement>
void check_dies(const CheckSite& site, const char* statement, Chars text, const Statement& call) {
  check_dies(
      site, statement, text,
      [](const void* context) { (*static_cast<const Statement*>(context))(); }, &call);
}

}  // namespace proctor::detail

// `spelling` is the statement as written, stringified by the public macro
// before any macro in it (assert, say) is expanded.
#define PROCTOR_DETAIL_DIES(severity, spelling, statement, text)           \
  do {                                                                     \
    PROCTOR_DETAIL_MACRO_WARNINGS_OFF                                      \
    PROCTOR_DETAIL_REACH(severity, spelling);                              \
    ::proctor::detail::check_dies(PROCTOR_DETAIL_SITE(severity), spelling, \
                                  ::proctor::detail::as_chars((text)),     \
                                  [&]() { (void)(statement); });           \
    PROCTOR_DETAIL_WARNINGS_POP                                            \
  } while (false)
