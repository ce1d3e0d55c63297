# Installation and the Debian package: the two programs and their manual
# pages, nothing else. The tests, benchmarks and fuzz programs have no
# install rules, so neither `cmake --install` nor the package carries them
# (tests/e2e/package_install.sh checks both lists).
include(GNUInstallDirs)

# Directories made by the installation are 0755 whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS qinstall musqual RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The manual pages, compressed at build time as Debian wants them
# (gzip -9n: no name or time stamp, so the same page gives the same bytes).
# Without gzip they are installed as they are.
set(QI_MAN_PAGES qinstall.1 musqual.1)
find_program(QI_GZIP gzip)
set(QI_MAN_INSTALLED)
foreach(page ${QI_MAN_PAGES})
  set(source ${PROJECT_SOURCE_DIR}/man/${page})
  if(QI_GZIP)
    set(copy ${PROJECT_BINARY_DIR}/man/${page})
    add_custom_command(OUTPUT ${copy}.gz
                       COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
                       COMMAND ${QI_GZIP} -9nf ${copy}
                       DEPENDS ${source}
                       COMMENT "Compressing the manual page ${page}"
                       VERBATIM)
    list(APPEND QI_MAN_INSTALLED ${copy}.gz)
  else()
    list(APPEND QI_MAN_INSTALLED ${source})
  endif()
endforeach()
add_custom_target(man_pages ALL DEPENDS ${QI_MAN_INSTALLED})
install(FILES ${QI_MAN_INSTALLED} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# cpack -G DEB (from the build tree) makes qinstall_<version>_<arch>.deb.
set(QI_PACKAGE_MAINTAINER
    "Quorvane II setup kit maintainers <maintainers@users.noreply.c-seed-a5be28e3.example>"
    CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qinstall)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${QI_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "setup kit of the DOS game Quorvane II for Linux terminals")
set(CPACK_PACKAGE_DESCRIPTION
    "qinstall is the full-screen 80x25 text-mode installer of Quorvane II: four
languages, a README pager, the installation with progress bars, the HIMEM.SYS
search, the rewriting of CONFIG.SYS and AUTOEXEC.BAT, and the boot disk. It
runs in a terminal against host directories that stand for DOS drives, such
as the ones a DOS emulator mounts.

musqual switches the game's music files between its two stored sets.")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
find_program(QI_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QI_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  # Without dpkg-shlibdeps the lowest versions cannot be told; these are the
  # libraries a C++ program built with g++ links.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()
# package_source: the checkout without its history and build trees.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/\\\\.git$" "^${PROJECT_SOURCE_DIR}/build"
                               "^${PROJECT_SOURCE_DIR}/compile_commands\\\\.json$")
include(CPack)
