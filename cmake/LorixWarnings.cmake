include_guard(GLOBAL)
# Warning flags live on one interface target that every project target links.
add_library(lorix_warnings INTERFACE)
target_compile_options(lorix_warnings INTERFACE
  -Wall -Wextra -Wno-unused-parameter
  $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>
  # In a unity build gcc takes every batched source for a header and warns of
  # each test fixture in an anonymous namespace.
  $<$<AND:$<COMPILE_LANG_AND_ID:CXX,GNU>,$<BOOL:${LORIX_UNITY_BUILD}>>:-Wno-subobject-linkage>)
add_library(Lorix::warnings ALIAS lorix_warnings)
