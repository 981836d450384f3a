// The inlining attributes of the reading code.
#ifndef ROWVANE_INLINING_H
#define ROWVANE_INLINING_H

// Inlining that keeps the field loop's state in registers, whatever the
// compiler's budget. ROWVANE_NOINLINE: the paths taken once a row or less.
// ROWVANE_INLINE and ROWVANE_FLATTEN: the tokenizer's code compiled into each
// kernel's entry (GCC inlines AVX2 code only through flattening).
// ROWVANE_INLINE_ALL: the construction of a field, with all it calls (Clang's
// flattening reaches only calls written in the flattened function itself).
#if defined(_MSC_VER) && !defined(__clang__)
#define ROWVANE_NOINLINE __declspec(noinline)
#define ROWVANE_INLINE __forceinline
#define ROWVANE_FLATTEN
#define ROWVANE_INLINE_ALL __forceinline
#else
#define ROWVANE_NOINLINE __attribute__((noinline))
#define ROWVANE_INLINE inline __attribute__((always_inline))
#define ROWVANE_FLATTEN __attribute__((flatten))
#if defined(__clang__)
#define ROWVANE_INLINE_ALL inline __attribute__((always_inline, flatten))
#else
#define ROWVANE_INLINE_ALL __attribute__((flatten))
#endif
#endif

#endif
