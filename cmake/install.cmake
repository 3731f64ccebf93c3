# What `cmake --install` puts where, and the Debian package made from it (`cpack -G DEB`).
#
#   bin/teletick -> ../libexec/teletick/teletick          the OS/2 program
#   bin/teletick-dos -> ../libexec/teletick/teletick-dos  the DOS program on its emulated PC
#   bin/telsim
#   libexec/teletick/teletick.CFG, teletick-dos.CFG       links to <sysconfdir>/teletick/teletick.cfg
#   <sysconfdir>/teletick/teletick.cfg                    the commented sample settings
#   share/man/man1/teletick.1.gz, teletick-dos.1.gz, telsim.1.gz
#   lib/systemd/system/teletick.service, teletick.timer
#   share/doc/teletick/                                   README, the design notes, copyright
#   share/doc/teletick/chrony/                            chronyd fed by the call (examples)
#
# Each program derives its configuration file from its own path, which the system hands it
# with links resolved: the libexec path. The links beside the programs lead from there to the
# one file in <sysconfdir>. Links inside the prefix are relative, so that a DESTDIR or a moved
# tree keeps them; one from /usr to /etc is absolute, as Debian wants between top-level folders.
# <sysconfdir> is CMAKE_INSTALL_SYSCONFDIR, "etc" under the prefix; under the prefix /usr it
# is /etc, as for the package.

include(GNUInstallDirs)

# One version for the programs' --version and the package.
file(STRINGS ${PROJECT_SOURCE_DIR}/teletick/program/version.h teletick_version_line
     REGEX "kTeletickVersion\\[\\] = \"[^\"]+\"")
string(REGEX REPLACE ".*\"([^\"]+)\".*" "\\1" TELETICK_VERSION "${teletick_version_line}")
set(teletick_libexec ${CMAKE_INSTALL_LIBEXECDIR}/teletick)
set(teletick_units lib/systemd/system)

install(TARGETS teletick_os2_exe DESTINATION ${teletick_libexec})
install(PROGRAMS $<TARGET_FILE:teletick_dos_exe> DESTINATION ${teletick_libexec}
        RENAME teletick-dos)
install(TARGETS telsim DESTINATION ${CMAKE_INSTALL_BINDIR})
# Stripped as Debian strips (dh_strip): what no one needs at run time, the compiler's
# .comment and .note sections with it. teletick-dos, renamed, is stripped only here.
install(CODE "
if(CMAKE_INSTALL_DO_STRIP)
    foreach(program ${teletick_libexec}/teletick-dos ${teletick_libexec}/teletick
                    ${CMAKE_INSTALL_BINDIR}/telsim)
        execute_process(COMMAND [[${CMAKE_STRIP}]] --remove-section=.comment
            --remove-section=.note --strip-unneeded
            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${program}\" COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
endif()
")

# Manual pages compressed at build time, as Debian keeps them.
find_program(TELETICK_GZIP gzip REQUIRED)
set(teletick_man_out ${CMAKE_BINARY_DIR}/man)
set(teletick_man_gz)
foreach(page teletick.1 telsim.1)
    add_custom_command(OUTPUT ${teletick_man_out}/${page}.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${teletick_man_out}
        COMMAND ${TELETICK_GZIP} -9nc ${PROJECT_SOURCE_DIR}/man/${page} > ${teletick_man_out}/${page}.gz
        DEPENDS ${PROJECT_SOURCE_DIR}/man/${page} VERBATIM)
    list(APPEND teletick_man_gz ${teletick_man_out}/${page}.gz)
endforeach()
add_custom_command(OUTPUT ${teletick_man_out}/changelog.Debian.gz
    COMMAND ${TELETICK_GZIP} -9nc ${PROJECT_SOURCE_DIR}/packaging/changelog > ${teletick_man_out}/changelog.Debian.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog VERBATIM)
add_custom_target(teletick_install_files ALL
    DEPENDS ${teletick_man_gz} ${teletick_man_out}/changelog.Debian.gz)
# What an install and the package hold, and nothing else (no tests, no benchmarks):
# cmake --build BUILD --target teletick_package, then cmake --install or cpack.
add_custom_target(teletick_package)
add_dependencies(teletick_package teletick_dos_exe teletick_os2_exe telsim teletick_install_files)
install(FILES ${teletick_man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES README.md docs/DESIGN.md docs/MENDS.md docs/FAULTS.md docs/BENCHMARKS.md packaging/copyright
              ${teletick_man_out}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# chronyd fed by the call: its refclock line, the socket's folder and group, and the service's
# drop-in; examples an administrator copies into place (teletick(1)).
install(FILES packaging/chrony/chrony.conf packaging/chrony/chrony.service.conf
              packaging/chrony/teletick.service.conf packaging/chrony/sysusers.conf
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/chrony)
install(FILES systemd/teletick.timer DESTINATION ${teletick_units})

# What depends on the prefix at install time (cmake --install --prefix, CPack's /usr): the
# sample settings in <sysconfdir>, the service's program path, and the links.
install(CODE "
set(sysconfdir [[${CMAKE_INSTALL_SYSCONFDIR}]])
set(libexec \"\${CMAKE_INSTALL_PREFIX}/${teletick_libexec}\")
set(bindir \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
set(mandir \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1\")
if(NOT IS_ABSOLUTE \"\${sysconfdir}\")
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
        set(sysconfdir \"/\${sysconfdir}\")
    else()
        set(sysconfdir \"\${CMAKE_INSTALL_PREFIX}/\${sysconfdir}\")
    endif()
endif()
# Settings already there are the user's: kept, with the sample beside them.
set(sample [[${PROJECT_SOURCE_DIR}/packaging/teletick.cfg]])
set(settings \"\$ENV{DESTDIR}\${sysconfdir}/teletick/teletick.cfg\")
if(EXISTS \"\${settings}\" AND NOT IS_SYMLINK \"\${settings}\")
    file(SHA256 \"\${settings}\" old)
    file(SHA256 \"\${sample}\" new)
endif()
if(EXISTS \"\${settings}\" AND NOT old STREQUAL new)
    message(STATUS \"Keeping: \${settings} (the sample is teletick.cfg.sample)\")
    file(INSTALL \"\${sample}\" DESTINATION \"\${sysconfdir}/teletick\" RENAME teletick.cfg.sample)
else()
    file(INSTALL \"\${sample}\" DESTINATION \"\${sysconfdir}/teletick\")
endif()
set(TELETICK_PROGRAM \"\${bindir}/teletick\")
configure_file([[${PROJECT_SOURCE_DIR}/systemd/teletick.service.in]]
               [[${CMAKE_BINARY_DIR}/systemd/teletick.service]] @ONLY)
file(INSTALL [[${CMAKE_BINARY_DIR}/systemd/teletick.service]]
     DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${teletick_units}\")
function(teletick_link target name)
    set(at \"\$ENV{DESTDIR}\${name}\")
    get_filename_component(dir \"\${at}\" DIRECTORY)
    file(MAKE_DIRECTORY \"\${dir}\")
    file(REMOVE \"\${at}\")
    message(STATUS \"Installing: \${at} -> \${target}\")
    file(CREATE_LINK \"\${target}\" \"\${at}\" SYMBOLIC)
endfunction()
# Relative inside the prefix; a file outside it (/etc for /usr) is named whole, as Debian
# wants links between top-level folders.
string(FIND \"\${sysconfdir}/\" \"\${CMAKE_INSTALL_PREFIX}/\" inside)
if(inside EQUAL 0)
    file(RELATIVE_PATH config \"\${libexec}\" \"\${sysconfdir}/teletick/teletick.cfg\")
else()
    set(config \"\${sysconfdir}/teletick/teletick.cfg\")
endif()
file(RELATIVE_PATH programs \"\${bindir}\" \"\${libexec}\")
foreach(program teletick teletick-dos)
    teletick_link(\"\${config}\" \"\${libexec}/\${program}.CFG\")
    teletick_link(\"\${programs}/\${program}\" \"\${bindir}/\${program}\")
endforeach()
teletick_link(teletick.1.gz \"\${mandir}/teletick-dos.1.gz\")
")

# The package. Its dependencies come from the programs' shared libraries (dpkg-shlibdeps).
set(CPACK_PACKAGE_NAME teletick)
set(CPACK_PACKAGE_VERSION ${TELETICK_VERSION})
set(CPACK_PACKAGE_CONTACT "teletick maintainers <maintainers@users.noreply.c-seed-f23a1339.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "set the clock from a telephone time service")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "teletick dials a telephone time service through a Hayes-compatible
modem (NIST's ACTS, or a European timing centre's service that sends the
European telephone time code), echoes the service's on-time markers so that
it can measure the line delay, and sets the computer's clock from the time
code it sends.

The package holds two builds of the program (teletick, and teletick-dos on an
emulated PC), telsim, a simulated telephone line with the time service behind
it on a pseudo-terminal, and a systemd timer that calls once a day.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
include(CPack)
