#pragma once
// A checked downcast that tries the expected class first.
//
// `ClassCast<T, Exact>(p)` gives what `dynamic_cast<T*>(p)` gives. When p's class is exactly
// `Exact` (T itself, or a class derived from T) the answer is found by comparing p's class
// with `Exact` instead of searching the class hierarchy, which costs a few loads in place of
// a few hundred instructions. Hot paths that make and link score objects or walk MIDI events
// of one kind use it; anything else should keep writing dynamic_cast.
#include <type_traits>
#include <typeinfo>

template <class T, class Exact = T, class From>
inline T* ClassCast(From* p) {
  static_assert(std::is_base_of_v<T, Exact>, "the expected class must be the target or derived from it");
  static_assert(std::is_polymorphic_v<From>, "the source must be a polymorphic class");
  if (!p) return nullptr;
  if constexpr (std::is_base_of_v<From, Exact>) {
    if (typeid(*p) == typeid(Exact)) return static_cast<Exact*>(p);
  }
  return dynamic_cast<T*>(p);
}
