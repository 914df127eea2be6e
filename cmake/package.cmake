# Installing and packaging, at the project's version (project() in
# CMakeLists.txt), which is also what --version prints and what the manual
# pages say. The board build installs quarnel and quarnel-selftest with
# their manual pages, the systemd unit, the README, the changelog, the
# copyright file and the lintian overrides, and `cpack` makes a Debian
# package of them for mipsel; the host build installs quarnel-sim with its
# manual page and the copyright file. Installed executables are stripped.
# The package's own texts are in debian/, the manual pages' sources in man/.
include(GNUInstallDirs)

# What --version prints.
foreach(t quarnel_sim_frontend quarnel_app_vboard_selftest)
    target_compile_definitions(${t} PRIVATE QUARNEL_VERSION="${PROJECT_VERSION}")
endforeach()
if(CMAKE_CROSSCOMPILING)
    target_compile_definitions(quarnel-selftest PRIVATE QUARNEL_VERSION="${PROJECT_VERSION}")
endif()

add_subdirectory(man) # ${CMAKE_BINARY_DIR}/man/<page>.1.gz
set(man ${CMAKE_BINARY_DIR}/man)
set(staged ${CMAKE_BINARY_DIR}/package)

# The copyright file as installed: debian/copyright, and LVGL's notice
# when LVGL is linked in.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/debian/copyright)
file(READ ${PROJECT_SOURCE_DIR}/debian/copyright copyright)
if(QUARNEL_GFX_CORE STREQUAL "lvgl")
    file(STRINGS ${QUARNEL_LVGL_TREE}/LICENCE.txt lvgl_notice REGEX "^Copyright \\(c\\) "
         LIMIT_COUNT 1)
    if(NOT lvgl_notice MATCHES "^Copyright \\(c\\) (.+)$")
        message(FATAL_ERROR "${QUARNEL_LVGL_TREE}/LICENCE.txt has no copyright line for "
                            "the package's copyright file")
    endif()
    # Before the stand-alone licence paragraphs.
    string(FIND "${copyright}" "\n\nLicense: " at)
    string(SUBSTRING "${copyright}" 0 ${at} head)
    string(SUBSTRING "${copyright}" ${at} -1 tail)
    string(CONCAT copyright "${head}\n\nFiles: lib/lvgl/*\nCopyright: ${CMAKE_MATCH_1}\n"
        "License: MIT\nComment: LVGL ${QUARNEL_LVGL_VERSION}, linked into the programs of "
        "this build.${tail}")
endif()
file(CONFIGURE OUTPUT ${staged}/copyright CONTENT "${copyright}" @ONLY)

# Strips an installed executable of its symbols and of the .comment and
# .note sections; a packager who strips later turns it off.
option(QUARNEL_INSTALL_STRIP "Strip the executables cmake --install and cpack install" ON)
function(quarnel_install_programs)
    install(TARGETS ${ARGN} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    if(NOT QUARNEL_INSTALL_STRIP)
        return()
    endif()
    foreach(t IN LISTS ARGN)
        string(CONFIGURE [[
            set(f "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_BINDIR@/@t@")
            execute_process(COMMAND "@CMAKE_STRIP@" --strip-all --remove-section=.comment
                                    --remove-section=.note "${f}" RESULT_VARIABLE failed)
            if(failed)
                message(FATAL_ERROR "@CMAKE_STRIP@ ${f}: ${failed}")
            endif()
        ]] code @ONLY)
        install(CODE "${code}")
    endforeach()
endfunction()

install(FILES ${staged}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

if(NOT CMAKE_CROSSCOMPILING)
    quarnel_install_programs(quarnel-sim)
    install(FILES ${man}/quarnel-sim.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    return()
endif()

quarnel_install_programs(quarnel quarnel-selftest)
install(FILES ${man}/quarnel.1.gz ${man}/quarnel-selftest.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md ${staged}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES debian/quarnel.lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME quarnel)

# The changelog of a native package: changelog.gz in the doc directory.
add_custom_command(OUTPUT ${staged}/changelog.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/debian/changelog changelog
    COMMAND gzip -9nf changelog
    COMMAND ${CMAKE_COMMAND} -E touch changelog.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/debian/changelog
    WORKING_DIRECTORY ${staged}
    VERBATIM)
add_custom_target(quarnel_changelog ALL DEPENDS ${staged}/changelog.gz)

# The systemd unit, as debian/quarnel.service says (and the README shows)
# for the package's /usr/bin; installed under another prefix, its ExecStart
# names the quarnel installed there.
string(CONFIGURE [[
    file(READ "@PROJECT_SOURCE_DIR@/debian/quarnel.service" unit)
    string(REPLACE "=/usr/bin/" "=${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_BINDIR@/" unit "${unit}")
    file(WRITE "@staged@/unit/quarnel.service" "${unit}")
    file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/systemd/system" TYPE FILE
         FILES "@staged@/unit/quarnel.service")
]] code @ONLY)
install(CODE "${code}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quarnel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ST7789 LCD demos driven straight through a MIPS SoC's registers")
if(QUARNEL_GFX_CORE STREQUAL "lvgl")
    set(core "LVGL ${QUARNEL_LVGL_VERSION} and its music and stress demos")
else()
    set(core "quarnel's stand-in graphics core, with scenes of its own\nin place of LVGL's two demos")
endif()
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "quarnel drives an ST7789 240 x 320 colour LCD from an embedded Linux
board with a little-endian MIPS32r2 SoC, straight through the SoC's clock
gate, GPIO and SSI (SPI) registers mapped from /dev/mem, and shows a demo
on it: the music player (quarnel m) or the stress test (quarnel s).
quarnel-selftest brings the panel up the same way and runs the panel
driver's self-test once: colour fills, text, shapes and a test card.

This build has ${core}.
Both programs are static executables and need root for /dev/mem. The
systemd unit quarnel.service is installed but not enabled.")
# No project address receives mail: the address of the project's commits.
set(QUARNEL_PACKAGE_MAINTAINER
    "quarnel maintainers <maintainers@users.noreply.c-seed-083ea98e.example>"
    CACHE STRING "The package's Maintainer field")
set(CPACK_PACKAGE_CONTACT "${QUARNEL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE mipsel)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Static executables: nothing to depend on.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
include(CPack)
