#pragma once
// Where <gmock/gmock.h> leads a suite linked with proctor::gtest: the
// GoogleTest header and its matchers. proctor has no mocks: a suite that
// defines or expects mock calls fails to compile, and says so.
#include "proctor/gtest.h"

namespace proctor::detail::gtest {

/// What EXPECT_CALL and ON_CALL give: anything may be chained to it, and
/// making it fails the build with the reason.
struct NoMocks {
  template <class... A>
  NoMocks& Times(const A&...) {
    return *this;
  }
  template <class... A>
  NoMocks& With(const A&...) {
    return *this;
  }
  template <class... A>
  NoMocks& WillOnce(const A&...) {
    return *this;
  }
  template <class... A>
  NoMocks& WillRepeatedly(const A&...) {
    return *this;
  }
  template <class... A>
  NoMocks& WillByDefault(const A&...) {
    return *this;
  }
};

template <int Line>
NoMocks no_mocks() {
  static_assert(Line < 0,
                "proctor has no mocks: EXPECT_CALL and ON_CALL are not supported; "
                "see docs/googletest.md");
  return {};
}

}  // namespace proctor::detail::gtest

#define MOCK_METHOD(...)                                                   \
  static_assert(false,                                                     \
                "proctor has no mocks: MOCK_METHOD is not supported; see " \
                "docs/googletest.md")
#define EXPECT_CALL(...) ::proctor::detail::gtest::no_mocks<__LINE__>()
#define ON_CALL(...) ::proctor::detail::gtest::no_mocks<__LINE__>()
