#pragma once

/// How assertion messages print values: describe(value). See proctor.h for
/// the forms; the non-template half lives in the harness library.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "proctor/detail/failure.h"
#include "proctor/detail/warnings.h"

PROCTOR_DETAIL_OPERAND_WARNINGS_OFF

namespace proctor::detail {

template <class T>
inline constexpr bool is_character_v =
    std::is_same_v<T, char> || std::is_same_v<T, wchar_t> || std::is_same_v<T, char8_t> ||
    std::is_same_v<T, char16_t> || std::is_same_v<T, char32_t>;

/// Integers that the std::cmp_* functions accept.
template <class T>
inline constexpr bool is_plain_integer_v =
    std::is_integral_v<T> && !std::is_same_v<T, bool> && !is_character_v<T>;

template <class T>
concept Streamable = requires(std::ostream& out, const T& value) {
  out << value;
};

template <class T>
concept Range = requires(const T& value) {
  std::begin(value);
  std::end(value);
};

template <class T>
inline constexpr bool is_optional_v = false;
template <class T>
inline constexpr bool is_optional_v<std::optional<T>> = true;

template <class T>
inline constexpr bool is_variant_v = false;
template <class... T>
inline constexpr bool is_variant_v<std::variant<T...>> = true;

template <class T>
inline constexpr bool is_tuple_v = false;
template <class A, class B>
inline constexpr bool is_tuple_v<std::pair<A, B>> = true;
template <class... T>
inline constexpr bool is_tuple_v<std::tuple<T...>> = true;

/// A range shows at most this many elements.
inline constexpr std::size_t kRangeElementsShown = 32;

template <class T>
std::string describe(const T& value);

template <class View>
std::string describe_wide(View text) {
  std::u32string units;
  units.reserve(text.size());
  for (const auto unit : text) units.push_back(static_cast<char32_t>(unit));
  return describe_wide_string(units);
}

template <class T>
std::string describe_range(const T& range) {
  std::string text = "[";
  std::size_t shown = 0;
  std::size_t more = 0;
  for (const auto& element : range) {
    if (shown == kRangeElementsShown) {
      ++more;
      continue;
    }
    if (shown != 0) text += ", ";
    // std::vector<bool> hands out proxies, which print as the bool they are.
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(element)>,
                                 std::vector<bool>::const_reference>) {
      text += describe(static_cast<bool>(element));
    } else {
      text += describe(element);
    }
    ++shown;
  }
  if (more != 0) text += ", ... (" + std::to_string(more) + " more)";
  text += ']';
  return text;
}

template <class Tuple, std::size_t... I>
std::string describe_tuple(const Tuple& tuple, std::index_sequence<I...>) {
  std::string text = "(";
  ((text += (I == 0 ? "" : ", "), text += describe(std::get<I>(tuple))), ...);
  text += ')';
  return text;
}

template <class T>
std::string describe(const T& value) {
  using U = std::remove_cv_t<T>;
  if constexpr (std::is_same_v<U, bool>) {
    return value ? "true" : "false";
  } else if constexpr (std::is_same_v<U, std::nullptr_t>) {
    return "nullptr";
  } else if constexpr (std::is_same_v<U, char> || std::is_same_v<U, char8_t>) {
    return describe_byte_character(static_cast<unsigned char>(value));
  } else if constexpr (is_character_v<U>) {
    return describe_code_point(static_cast<char32_t>(value));
  } else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>) {
    return describe_signed(value);
  } else if constexpr (std::is_integral_v<U>) {
    return describe_unsigned(value);
  } else if constexpr (std::is_floating_point_v<U>) {
    return describe_floating(value);
  } else if constexpr (std::is_enum_v<U>) {
    return describe(+static_cast<std::underlying_type_t<U>>(value));
  } else if constexpr (std::is_array_v<U> &&
                       (std::is_same_v<std::remove_cv_t<std::remove_extent_t<U>>, char> ||
                        std::is_same_v<std::remove_cv_t<std::remove_extent_t<U>>, char8_t>)) {
    // A character array need not be terminated: it ends at its first NUL or
    // its last element.
    const auto* chars = reinterpret_cast<const char*>(value);
    std::size_t length = 0;
    while (length < std::extent_v<U> && chars[length] != '\0') ++length;
    return describe_string(std::string_view(chars, length));
  } else if constexpr (std::is_pointer_v<U> &&
                       (std::is_same_v<std::remove_cv_t<std::remove_pointer_t<U>>, char> ||
                        std::is_same_v<std::remove_cv_t<std::remove_pointer_t<U>>, char8_t>)) {
    if (value == nullptr) return "nullptr";
    return describe_string(reinterpret_cast<const char*>(value));
  } else if constexpr (std::is_pointer_v<U>) {
    if (value == nullptr) return "nullptr";
    // Copying the bits covers pointers to functions, which do not convert to
    // object pointers.
    static_assert(sizeof(U) == sizeof(std::uintptr_t));
    std::uintptr_t address = 0;
    std::memcpy(&address, &value, sizeof address);
    return describe_address(address);
  } else if constexpr (std::is_convertible_v<const U&, std::string_view>) {
    return describe_string(std::string_view(value));
  } else if constexpr (std::is_convertible_v<const U&, std::u8string_view>) {
    const std::u8string_view text(value);
    return describe_string(
        std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
  } else if constexpr (std::is_convertible_v<const U&, std::wstring_view>) {
    return describe_wide(std::wstring_view(value));
  } else if constexpr (std::is_convertible_v<const U&, std::u16string_view>) {
    return describe_wide(std::u16string_view(value));
  } else if constexpr (std::is_convertible_v<const U&, std::u32string_view>) {
    return describe_wide(std::u32string_view(value));
  } else if constexpr (std::is_same_v<U, std::nullopt_t>) {
    return "nullopt";
  } else if constexpr (std::is_same_v<U, std::monostate>) {
    return "monostate";
  } else if constexpr (is_optional_v<U>) {
    if (!value.has_value()) return "nullopt";
    return describe(*value);
  } else if constexpr (is_variant_v<U>) {
    if (value.valueless_by_exception()) return "<valueless variant>";
    return std::visit([](const auto& held) { return describe(held); }, value);
  } else if constexpr (is_tuple_v<U>) {
    return describe_tuple(value, std::make_index_sequence<std::tuple_size_v<U>>{});
  } else if constexpr (std::is_array_v<U> || (Range<U> && !Streamable<U>)) {
    // Before the stream: an array would print as the pointer it decays to.
    return describe_range(value);
  } else if constexpr (Streamable<U>) {
    std::ostringstream out;
    out << value;
    return std::move(out).str();
  } else {
    return describe_object_size(sizeof(U));
  }
}

}  // namespace proctor::detail

PROCTOR_DETAIL_WARNINGS_POP
