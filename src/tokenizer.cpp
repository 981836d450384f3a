// The reading code of each kernel, compiled here alone (see the end of
// tokenizer.h).
#include "tokenizer.h"

namespace rowvane {

ROWVANE_TOKENIZER(, ScalarScan)
#if defined(ROWVANE_HAVE_SSE2)
ROWVANE_TOKENIZER(, Sse2Scan)
ROWVANE_TOKENIZER(, Avx2Scan)
#elif defined(ROWVANE_HAVE_NEON)
ROWVANE_TOKENIZER(, NeonScan)
#endif

}  // namespace rowvane
