# High warnings everywhere; errors on CI so nothing slips in.
function(korvel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wcast-qual
                         -Wformat=2 -Wundef -Wnon-virtual-dtor -Wimplicit-fallthrough)
  if(DEFINED ENV{CI})
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
