#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace proctor {

/// The nine integer parameters %p1 to %p9 of a parameterized string.
using TparmParams = std::array<std::int32_t, 9>;

/// Expands the terminfo parameterized string `capability` with `params` and
/// appends the resulting bytes to `out`.
///
/// Every escape of terminfo(5) is understood: %% %c %s, %d %o %x %X and %s
/// with printf-like `%[[:]flags][width[.precision]]` (flags - + # space, and
/// a leading 0 in the width), %p1..%p9, %Pa/%ga (dynamic) and %PA/%gA
/// (static) variables, %'c' and %{nn} constants, %l, the operators
/// + - * / m & | ^ = > < A O ! ~, %i, and %? %t %e %; conditionals with
/// nesting and else-if chains. Bytes outside escapes, padding such as $<2>
/// included, are copied as they stand.
///
/// Arithmetic wraps in 32 bits; division and modulo by zero give 0. The
/// stack holds numbers only: %s of a number writes an empty string (padded
/// to its width) and %l of a number pushes 0. %c writes the low byte of the
/// value, and a zero byte as 0x80, as the system terminfo library does.
/// Variables start at zero on every call; %i increments %p1 and %p2 once
/// per call, however often it appears.
///
/// A malformed string gives an invalid-data error with a short fixed
/// description, and `out` is left as it was: popping from an empty stack,
/// an unknown escape, %p/%P/%g without a valid operand, an unterminated
/// %'c' or %{nn}, a lone % at the end, a field width or precision above
/// 10000, or more than 64 values on the stack. The syntax of skipped
/// conditional branches is checked too, so only the stack errors can
/// depend on the parameters.
Result<void> expand_parameterized(std::string_view capability, const TparmParams& params,
                                  std::string& out);

/// The two forms of setaf that nearly every colour terminal has: "\E[3%p1%dm"
/// (8 colours) and the 256-colour form of xterm and its kin. When
/// `capability` is one of them, appends what expand_parameterized would
/// for `color` (at least 0) and returns true, without interpreting it; for
/// any other string returns false and appends nothing.
bool expand_known_setaf(std::string_view capability, std::int32_t color, std::string& out);

}  // namespace proctor
