# One place for the warning flags of every target.
function(qi_set_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
                         -Wnon-virtual-dtor -Wimplicit-fallthrough)
  if(QI_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
