#pragma once
// Arrays cut from a band slot's scratch memory, each on a 64-byte boundary,
// so kernels need no allocation of their own.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vl {

template <class T>
constexpr size_t carveBytes(size_t n) {
  return (n * sizeof(T) + 63) & ~size_t(63);
}

class Carve {
 public:
  explicit Carve(std::vector<uint8_t>& memory) : at(memory.data()) {}
  template <class T>
  T* take(size_t n) {
    T* p = reinterpret_cast<T*>(at);
    at += carveBytes<T>(n);
    return p;
  }

 private:
  uint8_t* at;
};

}  // namespace vl
