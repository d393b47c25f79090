// Buffer<T>: the one growable array under the hand-written buffers (token buffers, walk
// stacks, line starts, finding chunks, text blocks, arena blocks). Its storage is never
// initialised, so a scan can make room once and then write many entries without a check
// for room per entry; indexing is checked by ZORVIK_ASSERT in debug and sanitizer builds
// and costs nothing in release builds.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>

#include "support/assert.h"

namespace zorvik {

template <class T>
class Buffer {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  Buffer() = default;
  /// An empty buffer with room for exactly `capacity` entries.
  explicit Buffer(std::size_t capacity) { reserve(capacity); }
  Buffer(const Buffer&) = delete;
  auto operator=(const Buffer&) -> Buffer& = delete;
  Buffer(Buffer&& other) noexcept
      : data_(std::move(other.data_)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  auto operator=(Buffer&& other) noexcept -> Buffer& {
    data_ = std::move(other.data_);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    return *this;
  }
  ~Buffer() = default;

  [[nodiscard]] auto size() const -> std::size_t { return size_; }
  [[nodiscard]] auto capacity() const -> std::size_t { return capacity_; }
  [[nodiscard]] auto empty() const -> bool { return size_ == 0; }
  [[nodiscard]] auto data() -> T* { return data_.get(); }
  [[nodiscard]] auto data() const -> const T* { return data_.get(); }
  [[nodiscard]] auto begin() const -> const T* { return data_.get(); }
  [[nodiscard]] auto end() const -> const T* { return data_.get() + size_; }

  auto operator[](std::size_t index) -> T& {
    ZORVIK_ASSERT(index < size_);
    return data_[index];
  }
  auto operator[](std::size_t index) const -> const T& {
    ZORVIK_ASSERT(index < size_);
    return data_[index];
  }
  [[nodiscard]] auto back() const -> const T& { return (*this)[size_ - 1]; }

  /// Room for `count` entries in all, the first `size()` kept: exactly `count` when it grows.
  void reserve(std::size_t count) {
    if (count > capacity_) {
      auto grown = std::make_unique_for_overwrite<T[]>(count);
      if (size_ != 0) {
        std::memcpy(grown.get(), data_.get(), size_ * sizeof(T));
      }
      data_ = std::move(grown);
      capacity_ = count;
    }
  }
  /// Room for `count` entries past `size()`, growing to at least twice the capacity and at
  /// least `minimum`; returns where the next entry goes. Storage may move.
  auto reserve_more(std::size_t count, std::size_t minimum = 16) -> T* {
    if (capacity_ - size_ < count) {
      reserve(std::max({size_ + count, capacity_ * 2, minimum}));
    }
    return data_.get() + size_;
  }
  /// Declares the first `count` entries of the storage written (`count` within capacity).
  void set_size(std::size_t count) {
    ZORVIK_ASSERT(count <= capacity_);
    size_ = count;
  }
  /// `set_size` to where a scan that started at `reserve_more`'s pointer stopped.
  void set_end(const T* end) {
    ZORVIK_ASSERT(end >= data_.get() && end <= data_.get() + capacity_);
    size_ = static_cast<std::size_t>(end - data_.get());
  }
  void push_back(const T& value) {
    reserve_more(1);
    data_[size_++] = value;
  }
  /// Appends `value` to a buffer that has room for it: for fixed-size blocks, which never grow.
  void push_back_in_place(const T& value) {
    ZORVIK_ASSERT(size_ < capacity_);
    data_[size_++] = value;
  }
  /// Appends `count` entries from `values` to a buffer that has room for them.
  void append_in_place(const T* values, std::size_t count) {
    ZORVIK_ASSERT(count <= capacity_ - size_);
    if (count != 0) {
      std::memcpy(data_.get() + size_, values, count * sizeof(T));
      size_ += count;
    }
  }
  auto pop_back() -> T {
    ZORVIK_ASSERT(size_ != 0);
    return data_[--size_];
  }
  void clear() { size_ = 0; }
  /// Gives the storage back.
  void release() {
    data_.reset();
    size_ = 0;
    capacity_ = 0;
  }

 private:
  std::unique_ptr<T[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace zorvik
