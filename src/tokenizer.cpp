// The reading code of each kernel, compiled here alone (see the end of
// tokenizer.h).
#include "tokenizer.h"

namespace rowvane {

#define ROWVANE_COMPILED_TOKENIZER(Scan, ...) ROWVANE_TOKENIZER(, Scan)
ROWVANE_FOR_EACH_KERNEL(ROWVANE_COMPILED_TOKENIZER)

}  // namespace rowvane
