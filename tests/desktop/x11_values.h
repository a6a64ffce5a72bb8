#pragma once
// Xlib's True, False and None as constants, for the tests that include
// platform/x11_undef.h after the X11 headers so that the files after them in
// a unity batch keep those words.
namespace vorlent::testing {

inline constexpr int kXFalse = 0;
inline constexpr int kXTrue = 1;
inline constexpr unsigned long kXNone = 0;

}  // namespace vorlent::testing
