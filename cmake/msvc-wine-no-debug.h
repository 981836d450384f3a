/* Forced into every Debug compile of a multi-configuration build with
   msvc-wine.cmake, which has no debug runtime. */
#error "msvc-wine.cmake builds no Debug: wine has no debug runtime (msvcp140d.dll, vcruntime140d.dll, ucrtbased.dll). Build Release, RelWithDebInfo or MinSizeRel."
