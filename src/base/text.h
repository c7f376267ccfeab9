#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace proctor {

/// A text built in place: report lines, escape sequences and the few
/// capabilities kept from a terminal description are short, so building
/// them costs no allocation. Past its inline capacity the text moves to the
/// heap, so no length is ever cut short.
template <std::size_t kInline>
class BasicText {
 public:
  // Copies and moves are written out because the defaults would copy the
  // whole inline array, and a moved-from spilled text would keep its size
  // while its heap string is gone. A moved-from text is empty.
  BasicText() = default;
  BasicText(const BasicText& other) { append(other.view()); }
  BasicText& operator=(const BasicText& other) {
    if (this != &other) {
      clear();
      append(other.view());
    }
    return *this;
  }
  BasicText(BasicText&& other) noexcept { take(other); }
  BasicText& operator=(BasicText&& other) noexcept {
    if (this != &other) take(other);
    return *this;
  }
  ~BasicText() = default;

  // The common case, bytes that fit inline, is small enough to inline at
  // every call site; growing onto the heap is kept out of line.
  BasicText& append(std::string_view bytes) {
    if (!spilled_ && bytes.size() <= kInline - size_) {
      if (!bytes.empty()) std::memcpy(inline_ + size_, bytes.data(), bytes.size());
      size_ += bytes.size();
      return *this;
    }
    return append_to_heap(bytes);
  }
  BasicText& append(char c) {
    if (!spilled_ && size_ < kInline) {
      inline_[size_++] = c;
      return *this;
    }
    return append_to_heap(std::string_view(&c, 1));
  }
  BasicText& operator+=(std::string_view bytes) { return append(bytes); }
  BasicText& operator+=(char c) { return append(c); }

  std::string_view view() const {
    return spilled_ ? std::string_view(heap_) : std::string_view(inline_, size_);
  }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  /// Makes the text empty and inline again.
  void clear() {
    size_ = 0;
    spilled_ = false;
    heap_.clear();
  }

 private:
  [[gnu::noinline]] BasicText& append_to_heap(std::string_view bytes) {
    if (!spilled_) {
      heap_.assign(inline_, size_);
      spilled_ = true;
    }
    heap_ += bytes;
    size_ = heap_.size();
    return *this;
  }

  void take(BasicText& other) {
    size_ = other.size_;
    spilled_ = other.spilled_;
    heap_ = std::move(other.heap_);
    if (!spilled_ && size_ != 0) std::memcpy(inline_, other.inline_, size_);
    other.size_ = 0;
    other.spilled_ = false;
  }

  char inline_[kInline];
  std::size_t size_ = 0;
  bool spilled_ = false;
  std::string heap_;
};

/// The text of one report line.
using Text = BasicText<240>;

}  // namespace proctor
