include_guard(GLOBAL)
# Warning flags live on one interface target that every project target links.
add_library(lorix_warnings INTERFACE)
target_compile_options(lorix_warnings INTERFACE
  -Wall -Wextra -Wno-unused-parameter
  $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>)
add_library(Lorix::warnings ALIAS lorix_warnings)
