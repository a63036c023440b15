# High warnings everywhere; errors on CI so nothing slips in.
function(korvel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wcast-qual
                         -Wformat=2 -Wundef -Wnon-virtual-dtor -Wimplicit-fallthrough)
  # GCC 12 reports impossible overlaps inside libstdc++'s string concatenation at -O2 and above
  # (GCC bug 105651); the warning says nothing about our code.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  if(DEFINED ENV{CI})
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
