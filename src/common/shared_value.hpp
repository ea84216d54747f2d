// A field read and written from several threads: lock-free atomic for small trivially copyable
// types, a mutex for the rest (texts, optionals). Copyable, so records that hold it stay values.
#pragma once

#include <atomic>
#include <mutex>
#include <type_traits>
#include <utility>

namespace zenvor {

template <typename T>
constexpr bool lock_free_value() {
  if constexpr (std::is_trivially_copyable_v<T>) {
    return std::atomic<T>::is_always_lock_free;
  } else {
    return false;
  }
}

template <typename T, bool kAtomic = lock_free_value<T>()>
class Shared;

template <typename T>
class Shared<T, true> {
 public:
  Shared(T v = T{}) : v_(v) {}  // NOLINT: implicit on purpose, fields read like plain values
  Shared(const Shared& o) : v_(o.get()) {}
  Shared& operator=(const Shared& o) {
    set(o.get());
    return *this;
  }
  Shared& operator=(T v) {
    set(v);
    return *this;
  }
  operator T() const { return get(); }  // NOLINT
  T get() const { return v_.load(std::memory_order_acquire); }
  void set(T v) { v_.store(v, std::memory_order_release); }
  // Sets `desired` when the value is `expected`; otherwise `expected` becomes the value found.
  bool compare_exchange(T& expected, T desired) { return v_.compare_exchange_strong(expected, desired); }
  Shared& operator+=(T d) requires std::is_arithmetic_v<T> {
    T cur = v_.load();
    while (!v_.compare_exchange_weak(cur, static_cast<T>(cur + d))) {
    }
    return *this;
  }
  Shared& operator-=(T d) requires std::is_arithmetic_v<T> { return *this += static_cast<T>(-d); }

 private:
  std::atomic<T> v_;
};

template <typename T>
class Shared<T, false> {
 public:
  Shared(T v = T{}) : v_(std::move(v)) {}  // NOLINT
  Shared(const Shared& o) : v_(o.get()) {}
  Shared& operator=(const Shared& o) {
    if (this != &o) set(o.get());
    return *this;
  }
  Shared& operator=(T v) {
    set(std::move(v));
    return *this;
  }
  operator T() const { return get(); }  // NOLINT
  T get() const {
    std::lock_guard lock(m_);
    return v_;
  }
  void set(T v) {
    std::lock_guard lock(m_);
    v_ = std::move(v);
  }

 private:
  mutable std::mutex m_;
  T v_;
};

}  // namespace zenvor
