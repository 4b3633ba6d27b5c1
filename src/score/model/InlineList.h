#pragma once
// A list of small plain values that keeps up to N of them inside the owning object and moves
// longer lists to the heap: the notes of a stem (a stem holds one note, or two, far more often
// than more, and a long score has hundreds of thousands of stems, each of which would
// otherwise allocate its list), a record's link ids. The same 24 bytes as a std::vector for
// pointers (N = 2) and 32-bit ids (N = 4), with the part of its interface the owners and
// their users need; it converts to a std::vector for those that keep a copy.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

template <class T, uint32_t N>
class CInlineList {
  static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= sizeof(T*), "small plain values");

 public:
  using value_type = T;
  using size_type = size_t;
  using difference_type = std::ptrdiff_t;
  using iterator = T*;
  using const_iterator = const T*;
  using reference = T&;
  using const_reference = const T&;
  using reverse_iterator = std::reverse_iterator<T*>;
  using const_reverse_iterator = std::reverse_iterator<const T*>;
  static constexpr uint32_t kInline = N;

  CInlineList() = default;
  CInlineList(std::initializer_list<T> items) { Assign(items.begin(), items.size()); }
  CInlineList(const CInlineList& other) { Assign(other.data(), other.size()); }
  CInlineList(CInlineList&& other) noexcept { TakeFrom(other); }
  ~CInlineList() { Release(); }
  CInlineList& operator=(const CInlineList& other) {
    if (this != &other) Assign(other.data(), other.size());
    return *this;
  }
  CInlineList& operator=(CInlineList&& other) noexcept {
    if (this != &other) {
      Release();
      TakeFrom(other);
    }
    return *this;
  }

  size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  size_t capacity() const { return m_capacity; }
  T* data() { return m_capacity > kInline ? m_heap : m_inline; }
  const T* data() const { return m_capacity > kInline ? m_heap : m_inline; }
  T* begin() { return data(); }
  T* end() { return data() + m_size; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + m_size; }
  const T* cbegin() const { return data(); }
  const T* cend() const { return data() + m_size; }
  reverse_iterator rbegin() { return reverse_iterator(end()); }
  reverse_iterator rend() { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }
  T& operator[](size_t i) { return data()[i]; }
  const T& operator[](size_t i) const { return data()[i]; }
  const T& at(size_t i) const {
    if (i >= m_size) throw std::out_of_range("CInlineList::at");
    return data()[i];
  }
  T& at(size_t i) {
    if (i >= m_size) throw std::out_of_range("CInlineList::at");
    return data()[i];
  }
  T& front() { return data()[0]; }
  const T& front() const { return data()[0]; }
  T& back() { return data()[m_size - 1]; }
  const T& back() const { return data()[m_size - 1]; }

  void clear() { m_size = 0; }
  void reserve(size_t count) {
    if (count > m_capacity) Grow(count);
  }
  void push_back(T item) {
    if (m_size == m_capacity) Grow(size_t(m_capacity) * 2);
    data()[m_size++] = item;
  }
  void pop_back() { --m_size; }
  // Inserts before `at`; the iterator of the new item.
  T* insert(const T* at, T item) {
    const size_t index = size_t(at - data());
    if (m_size == m_capacity) Grow(size_t(m_capacity) * 2);
    T* items = data();
    std::move_backward(items + index, items + m_size, items + m_size + 1);
    items[index] = item;
    ++m_size;
    return items + index;
  }
  // Removes [first, last); the iterator after the removed items.
  T* erase(const T* first, const T* last) {
    T* items = data();
    const size_t from = size_t(first - items);
    const size_t to = size_t(last - items);
    std::move(items + to, items + m_size, items + from);
    m_size -= uint32_t(to - from);
    return items + from;
  }
  T* erase(const T* at) { return erase(at, at + 1); }
  void swap(CInlineList& other) noexcept {
    CInlineList held(std::move(other));
    other = std::move(*this);
    *this = std::move(held);
  }

  operator std::vector<T>() const { return std::vector<T>(begin(), end()); }

  friend bool operator==(const CInlineList& a, const CInlineList& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  friend bool operator==(const CInlineList& a, const std::vector<T>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 protected:
  // Room for at least `count` items, keeping the items there are.
  void Grow(size_t count) {
    const size_t capacity = std::max(count, size_t(m_capacity) * 2);
    T* items = new T[capacity];
    std::copy(begin(), end(), items);
    Release();
    m_heap = items;
    m_capacity = uint32_t(capacity);
  }
  void Release() {
    if (m_capacity > kInline) delete[] m_heap;
    m_capacity = kInline;
  }
  void Assign(const T* items, size_t count) {
    m_size = 0;
    if (count > m_capacity) Grow(count);
    std::copy(items, items + count, data());
    m_size = uint32_t(count);
  }
  void TakeFrom(CInlineList& other) {
    m_size = other.m_size;
    m_capacity = other.m_capacity;
    if (other.m_capacity > kInline)
      m_heap = other.m_heap;
    else
      std::copy(other.m_inline, other.m_inline + other.m_size, m_inline);
    other.m_size = 0;
    other.m_capacity = kInline;
  }

  uint32_t m_size = 0;
  uint32_t m_capacity = kInline;
  union {
    T m_inline[kInline] = {};
    T* m_heap;
  };
};
