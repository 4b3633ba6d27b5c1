#include "base/ClassCast.h"

#include <gtest/gtest.h>

namespace {

struct Root {
  virtual ~Root() = default;
  int root = 1;
};
struct Middle : Root {
  int middle = 2;
};
struct Leaf : Middle {
  int leaf = 3;
};
struct Other : Root {
  int other = 4;
};
struct Mixin {
  virtual ~Mixin() = default;
  int mixin = 5;
};
// A second base in front moves the Root part away from the object's start: the cast must
// adjust the pointer as dynamic_cast does.
struct Shifted : Mixin, Middle {
  int shifted = 6;
};

// Whatever the object and whatever class is expected, the answer is dynamic_cast's.
TEST(ClassCast, GivesWhatDynamicCastGives) {
  Root root;
  Middle middle;
  Leaf leaf;
  Other other;
  Shifted shifted;
  Root* objects[] = {&root, &middle, &leaf, &other, static_cast<Middle*>(&shifted), nullptr};
  for (Root* p : objects) {
    EXPECT_EQ((ClassCast<Middle>(p)), dynamic_cast<Middle*>(p));
    EXPECT_EQ((ClassCast<Middle, Leaf>(p)), dynamic_cast<Middle*>(p));
    EXPECT_EQ((ClassCast<Middle, Shifted>(p)), dynamic_cast<Middle*>(p));
    EXPECT_EQ((ClassCast<Leaf>(p)), dynamic_cast<Leaf*>(p));
    EXPECT_EQ((ClassCast<Other>(p)), dynamic_cast<Other*>(p));
    EXPECT_EQ((ClassCast<Shifted>(p)), dynamic_cast<Shifted*>(p));
    EXPECT_EQ((ClassCast<Root, Leaf>(p)), dynamic_cast<Root*>(p));
  }
  // From the second base of an object whose class is the expected one.
  Middle* fromMiddle = &shifted;
  ASSERT_EQ((ClassCast<Shifted>(fromMiddle)), &shifted);
  EXPECT_EQ((ClassCast<Shifted>(fromMiddle))->shifted, 6);
}

}  // namespace
