#pragma once

/// Diagnostic pragmas for proctor's own code. The public headers are
/// included with -I, not as system headers, so a project's warning flags
/// reach them: proctor's templates compare, convert and print whatever
/// operands the user hands them, and a warning about those operands would
/// land inside proctor, where the user cannot act on it. The templates are
/// compiled between PROCTOR_DETAIL_OPERAND_WARNINGS_OFF and
/// PROCTOR_DETAIL_WARNINGS_POP; the user's own code outside the macros
/// warns as it always does.

#if defined(__clang__)
#define PROCTOR_DETAIL_PRAGMA(text) _Pragma(#text)
#define PROCTOR_DETAIL_OPERAND_WARNINGS_OFF                                         \
  PROCTOR_DETAIL_PRAGMA(clang diagnostic push)                                      \
  PROCTOR_DETAIL_PRAGMA(clang diagnostic ignored "-Wfloat-equal")                   \
  PROCTOR_DETAIL_PRAGMA(clang diagnostic ignored "-Wsign-compare")                  \
  PROCTOR_DETAIL_PRAGMA(clang diagnostic ignored "-Wsign-conversion")               \
  PROCTOR_DETAIL_PRAGMA(clang diagnostic ignored "-Wconversion")                    \
  PROCTOR_DETAIL_PRAGMA(clang diagnostic ignored "-Wdouble-promotion")              \
  PROCTOR_DETAIL_PRAGMA(clang diagnostic ignored "-Wfloat-conversion")              \
  PROCTOR_DETAIL_PRAGMA(clang diagnostic ignored "-Wimplicit-int-float-conversion") \
  PROCTOR_DETAIL_PRAGMA(clang diagnostic ignored "-Wshorten-64-to-32")              \
  PROCTOR_DETAIL_PRAGMA(clang diagnostic ignored "-Wimplicit-int-conversion")       \
  PROCTOR_DETAIL_PRAGMA(clang diagnostic ignored "-Wimplicit-float-conversion")     \
  PROCTOR_DETAIL_PRAGMA(clang diagnostic ignored "-Wtautological-compare")          \
  PROCTOR_DETAIL_PRAGMA(clang diagnostic ignored "-Wbool-operation")                \
  PROCTOR_DETAIL_PRAGMA(clang diagnostic ignored "-Wzero-as-null-pointer-constant")
#define PROCTOR_DETAIL_WARNINGS_POP PROCTOR_DETAIL_PRAGMA(clang diagnostic pop)
/// Around the expansion of an assertion macro in the user's code:
/// `Decomposer{} <= a == b` is meant to bind that way, and a statement under
/// an exception check is cast to void whatever its type. Around a test's
/// body: one that only fails is not meant to be [[noreturn]].
#define PROCTOR_DETAIL_MACRO_WARNINGS_OFF                         \
  PROCTOR_DETAIL_PRAGMA(clang diagnostic push)                    \
  PROCTOR_DETAIL_PRAGMA(clang diagnostic ignored "-Wparentheses") \
  PROCTOR_DETAIL_PRAGMA(clang diagnostic ignored "-Woverloaded-shift-op-parentheses")
#define PROCTOR_DETAIL_BODY_WARNINGS_OFF       \
  PROCTOR_DETAIL_PRAGMA(clang diagnostic push) \
  PROCTOR_DETAIL_PRAGMA(clang diagnostic ignored "-Wmissing-noreturn")
#define PROCTOR_DETAIL_BODY_WARNINGS_POP PROCTOR_DETAIL_PRAGMA(clang diagnostic pop)
/// Around the function that holds a parameterised test's range: a range
/// made by a call lives in a static until the process ends.
#define PROCTOR_DETAIL_STATIC_WARNINGS_OFF     \
  PROCTOR_DETAIL_PRAGMA(clang diagnostic push) \
  PROCTOR_DETAIL_PRAGMA(clang diagnostic ignored "-Wexit-time-destructors")
#define PROCTOR_DETAIL_STATIC_WARNINGS_POP PROCTOR_DETAIL_PRAGMA(clang diagnostic pop)
#elif defined(__GNUC__)
#define PROCTOR_DETAIL_PRAGMA(text) _Pragma(#text)
#define PROCTOR_DETAIL_OPERAND_WARNINGS_OFF                          \
  PROCTOR_DETAIL_PRAGMA(GCC diagnostic push)                         \
  PROCTOR_DETAIL_PRAGMA(GCC diagnostic ignored "-Wfloat-equal")      \
  PROCTOR_DETAIL_PRAGMA(GCC diagnostic ignored "-Wsign-compare")     \
  PROCTOR_DETAIL_PRAGMA(GCC diagnostic ignored "-Wsign-conversion")  \
  PROCTOR_DETAIL_PRAGMA(GCC diagnostic ignored "-Wconversion")       \
  PROCTOR_DETAIL_PRAGMA(GCC diagnostic ignored "-Wdouble-promotion") \
  PROCTOR_DETAIL_PRAGMA(GCC diagnostic ignored "-Wfloat-conversion") \
  PROCTOR_DETAIL_PRAGMA(GCC diagnostic ignored "-Wuseless-cast")     \
  PROCTOR_DETAIL_PRAGMA(GCC diagnostic ignored "-Weffc++")           \
  PROCTOR_DETAIL_PRAGMA(GCC diagnostic ignored "-Wbool-compare")     \
  PROCTOR_DETAIL_PRAGMA(GCC diagnostic ignored "-Waddress")          \
  PROCTOR_DETAIL_PRAGMA(GCC diagnostic ignored "-Wnonnull-compare")  \
  PROCTOR_DETAIL_PRAGMA(GCC diagnostic ignored "-Wzero-as-null-pointer-constant")
#define PROCTOR_DETAIL_WARNINGS_POP PROCTOR_DETAIL_PRAGMA(GCC diagnostic pop)
#define PROCTOR_DETAIL_MACRO_WARNINGS_OFF                       \
  PROCTOR_DETAIL_PRAGMA(GCC diagnostic push)                    \
  PROCTOR_DETAIL_PRAGMA(GCC diagnostic ignored "-Wparentheses") \
  PROCTOR_DETAIL_PRAGMA(GCC diagnostic ignored "-Wuseless-cast")
// g++ accepts no pragma between a declarator and the body, and has no
// warning for a body that could be [[noreturn]] in the sets it is used with.
#define PROCTOR_DETAIL_BODY_WARNINGS_OFF
#define PROCTOR_DETAIL_BODY_WARNINGS_POP
#define PROCTOR_DETAIL_STATIC_WARNINGS_OFF
#define PROCTOR_DETAIL_STATIC_WARNINGS_POP
#else
#define PROCTOR_DETAIL_OPERAND_WARNINGS_OFF
#define PROCTOR_DETAIL_WARNINGS_POP
#define PROCTOR_DETAIL_MACRO_WARNINGS_OFF
#define PROCTOR_DETAIL_BODY_WARNINGS_OFF
#define PROCTOR_DETAIL_BODY_WARNINGS_POP
#define PROCTOR_DETAIL_STATIC_WARNINGS_OFF
#define PROCTOR_DETAIL_STATIC_WARNINGS_POP
#endif
