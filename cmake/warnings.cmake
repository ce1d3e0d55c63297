# One place for the warning flags of every target. Every build type builds
# with them as errors; scripts/test.sh builds Release and Debug. GCC 12 at -O3
# may take a short literal put in front of a temporary string ("!" + f()) for
# an overlapping copy (-Wrestrict, depending on what it inlines): start such a
# string from a character ('!' + f()) or append to it instead.
function(qi_set_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
                         -Wnon-virtual-dtor -Wimplicit-fallthrough)
  if(QI_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
