// How a field's std::string is built from its bytes.
//
// A string of up to kInlineBytes bytes keeps them inside the object, in the
// standard library's short-string buffer. One built from exactly that many
// bytes copies them in a few moves of a size known when compiling, then is
// cut to the field's length by erase(): no call to memcpy() and none of its
// branches on the length, which a copy of the field's own length takes.
// libstdc++ and Microsoft's library inline erase() (libstdc++ keeps resize()
// out of line); libc++ calls it, which still costs less than memcpy() there.
// The string is the same, its capacity included. The bytes past the field
// that this reads must lie in readable memory.
#ifndef ROWVANE_FIELD_STRING_H
#define ROWVANE_FIELD_STRING_H

#include <cstddef>
#include <string>

#include "inlining.h"

namespace rowvane {

// The short-string buffer of the standard library in use: 22 bytes in
// libc++, 15 in libstdc++ and Microsoft's; none in libstdc++'s old ABI,
// whose strings share a copy on the heap.
#if defined(_LIBCPP_VERSION)
inline constexpr std::size_t kInlineBytes = 22;
#elif defined(__GLIBCXX__) && !_GLIBCXX_USE_CXX11_ABI
inline constexpr std::size_t kInlineBytes = 0;
#else
inline constexpr std::size_t kInlineBytes = 15;
#endif

// Appends the n bytes at p to `row`, a std::vector<std::string>; the
// kInlineBytes bytes from p may be read.
template <class Row>
ROWVANE_INLINE_ALL void emplace_readable_field(Row& row, const char* p, std::size_t n) {
    if (kInlineBytes != 0 && n <= kInlineBytes) {
        row.emplace_back(p, kInlineBytes).erase(n);
    } else {
        row.emplace_back(p, n);
    }
}

// The same where the bytes from p up to `readable` may be read. Its own
// test of the two conditions, not a call of the one above: Clang + libstdc++
// read short fields about 1% faster so.
template <class Row>
ROWVANE_INLINE_ALL void emplace_field(Row& row, const char* p, std::size_t n, const char* readable) {
    if (kInlineBytes != 0 && n <= kInlineBytes && static_cast<std::size_t>(readable - p) >= kInlineBytes) {
        row.emplace_back(p, kInlineBytes).erase(n);
    } else {
        row.emplace_back(p, n);
    }
}

}  // namespace rowvane

#endif
