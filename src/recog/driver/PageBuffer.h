#pragma once
// Room for a large scratch table that one owner keeps from use to use (a stave band's sums,
// the records of stems evaluated ahead, a copy of the page): fresh room reads as zero, and
// nothing of it is kept when it has to grow. One owner; not thread-safe.
#include <cstddef>
#include <cstring>
#include <new>
#include <utility>

namespace cant::recog {

class RecogPageBuffer {
 public:
  static constexpr std::size_t kAlign = 64;

  RecogPageBuffer() = default;
  ~RecogPageBuffer() { Free(); }
  RecogPageBuffer(const RecogPageBuffer&) = delete;
  RecogPageBuffer& operator=(const RecogPageBuffer&) = delete;
  RecogPageBuffer(RecogPageBuffer&& o) noexcept
      : data_(std::exchange(o.data_, nullptr)), capacity_(std::exchange(o.capacity_, 0)) {}
  RecogPageBuffer& operator=(RecogPageBuffer&& o) noexcept {
    if (this != &o) {
      Free();
      data_ = std::exchange(o.data_, nullptr);
      capacity_ = std::exchange(o.capacity_, 0);
    }
    return *this;
  }

  // Room for at least `bytes`, aligned to kAlign; throws std::bad_alloc when none is left.
  void* Reserve(std::size_t bytes) {
    if (data_ && bytes <= capacity_) return data_;
    Free();
    const std::size_t rounded = ((bytes ? bytes : 1) + kAlign - 1) / kAlign * kAlign;
    data_ = ::operator new(rounded, std::align_val_t(kAlign));
    std::memset(data_, 0, rounded);
    capacity_ = rounded;
    return data_;
  }
  void* Data() const { return data_; }
  std::size_t Capacity() const { return capacity_; }
  void Free() noexcept {
    if (data_) ::operator delete(data_, std::align_val_t(kAlign));
    data_ = nullptr;
    capacity_ = 0;
  }

 private:
  void* data_ = nullptr;
  std::size_t capacity_ = 0;
};

}  // namespace cant::recog
