#pragma once

// The schema classes whose copy constructors name their members one by one
// state their size beside the constructor: a member added later that
// changes the size stops the build there until the constructor copies the
// member too (and the size is brought up to date). A small member that
// lands in padding (a flag beside other flags) leaves the size as it was
// and passes unseen: the copy tests, which compare each copy's stream form
// with its source's, catch those the form carries. Checked where the sizes
// were taken: x86-64 with the GNU C++ library.

#if defined(__x86_64__) && defined(__GLIBCXX__) && !defined(_GLIBCXX_DEBUG)
#define KOV_COPIED_MEMBERWISE(Class, Size)          \
  static_assert(sizeof(Class) == (Size), #Class     \
                " gained or lost a member: "        \
                "copy it in the copy constructor, " \
                "then update the size here")
#else
#define KOV_COPIED_MEMBERWISE(Class, Size) static_assert(true)
#endif
