#pragma once

#include <new>
#include <utility>

namespace sorrelvox::log::detail {

// A process-lifetime object that is never destroyed: threads that are still
// running while the process exits may keep logging through it.
template <class T>
class NoDestructor {
 public:
  template <class... A>
  explicit NoDestructor(A&&... args) {
    ::new (static_cast<void*>(storage_)) T(std::forward<A>(args)...);
  }
  NoDestructor(const NoDestructor&) = delete;
  NoDestructor& operator=(const NoDestructor&) = delete;

  T& get() noexcept { return *std::launder(reinterpret_cast<T*>(storage_)); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace sorrelvox::log::detail
