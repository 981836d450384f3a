// A host in libstdc++'s debug mode that calls parse() alone: it must fail to
// link against a normal build, whose table has another layout.
#include <rowvane.h>

int main() { return static_cast<int>(Rowvane::parse("a,b\n", ',').size()); }
