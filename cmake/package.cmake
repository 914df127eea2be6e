# Installing and packaging. The board build installs quarnel and
# quarnel-selftest, stripped, with the README, and `cpack` makes a Debian
# package of them for mipsel; the host build installs quarnel-sim.
include(GNUInstallDirs)

# The project's version (project() in CMakeLists.txt) is the package's and
# what --version prints.
foreach(t quarnel_sim_frontend quarnel_app_vboard_selftest)
    target_compile_definitions(${t} PRIVATE QUARNEL_VERSION="${PROJECT_VERSION}")
endforeach()
if(CMAKE_CROSSCOMPILING)
    target_compile_definitions(quarnel-selftest PRIVATE QUARNEL_VERSION="${PROJECT_VERSION}")
endif()

if(CMAKE_CROSSCOMPILING)
    install(TARGETS quarnel quarnel-selftest RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGE_NAME quarnel)
    set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
        "LVGL music and stress demos on an ST7789 panel, straight through the SoC's registers")
    set(CPACK_PACKAGE_CONTACT "quarnel developers <quarnel@localhost>")
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_STRIP_FILES TRUE)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE mipsel)
    set(CPACK_DEBIAN_PACKAGE_SECTION misc)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    # Static executables: nothing to depend on.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
    include(CPack)
else()
    install(TARGETS quarnel-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
