# quarnel_gfx: the graphics core the program links.
#
# LVGL 8.2 when a tree is found (-DQUARNEL_LVGL_DIR=<tree>, else lib/lvgl),
# built from its src/ plus the music and stress demos with lib/lv_conf.h;
# otherwise the stand-in core in gfx-standin/. Both offer "lvgl.h" and
# "demos/lv_demos.h" on the include path and read lib/lv_conf.h.
#
# QUARNEL_GFX_CORE tells the rest of the build which one it got: "lvgl" or "standin";
# with LVGL, QUARNEL_LVGL_TREE is the tree it was built from and
# QUARNEL_LVGL_VERSION its version.

set(QUARNEL_LVGL_DIR "" CACHE PATH "LVGL 8.2 source tree (default: lib/lvgl when present)")

set(_quarnel_lvgl_dir "")
if(QUARNEL_LVGL_DIR)
    get_filename_component(_quarnel_lvgl_dir "${QUARNEL_LVGL_DIR}" ABSOLUTE)
    if(NOT EXISTS "${_quarnel_lvgl_dir}/lvgl.h")
        message(FATAL_ERROR
            "QUARNEL_LVGL_DIR=${QUARNEL_LVGL_DIR} has no lvgl.h; point it at an LVGL v8.2.0 tree")
    endif()
elseif(EXISTS "${PROJECT_SOURCE_DIR}/lib/lvgl/lvgl.h")
    set(_quarnel_lvgl_dir "${PROJECT_SOURCE_DIR}/lib/lvgl")
endif()

if(_quarnel_lvgl_dir)
    # 8.x keeps the version in lvgl.h, 9.x in lv_version.h.
    set(_quarnel_lvgl_major "")
    set(_quarnel_lvgl_minor "")
    foreach(_header lvgl.h lv_version.h src/lv_version.h)
        if(EXISTS "${_quarnel_lvgl_dir}/${_header}" AND _quarnel_lvgl_major STREQUAL "")
            file(STRINGS "${_quarnel_lvgl_dir}/${_header}" _lines
                 REGEX "^#define[ \t]+LVGL_VERSION_(MAJOR|MINOR|PATCH)[ \t]")
            foreach(_line IN LISTS _lines)
                if(_line MATCHES "LVGL_VERSION_MAJOR[ \t]+([0-9]+)")
                    set(_quarnel_lvgl_major ${CMAKE_MATCH_1})
                elseif(_line MATCHES "LVGL_VERSION_MINOR[ \t]+([0-9]+)")
                    set(_quarnel_lvgl_minor ${CMAKE_MATCH_1})
                elseif(_line MATCHES "LVGL_VERSION_PATCH[ \t]+([0-9]+)")
                    set(_quarnel_lvgl_patch ${CMAKE_MATCH_1})
                endif()
            endforeach()
        endif()
    endforeach()
    if(NOT _quarnel_lvgl_major STREQUAL "8" OR NOT _quarnel_lvgl_minor STREQUAL "2")
        if(_quarnel_lvgl_major STREQUAL "")
            set(_found "no version")
        else()
            set(_found "version ${_quarnel_lvgl_major}.${_quarnel_lvgl_minor}")
        endif()
        message(FATAL_ERROR
            "LVGL at ${_quarnel_lvgl_dir} has ${_found}; quarnel needs LVGL 8.2 (tag v8.2.0). "
            "Check out v8.2.0 there, or clear QUARNEL_LVGL_DIR and remove lib/lvgl "
            "to build the stand-in graphics core.")
    endif()

    file(GLOB_RECURSE _lvgl_sources CONFIGURE_DEPENDS
         "${_quarnel_lvgl_dir}/src/*.c"
         "${_quarnel_lvgl_dir}/demos/music/*.c"
         "${_quarnel_lvgl_dir}/demos/stress/*.c")
    add_library(quarnel_gfx STATIC ${_lvgl_sources})
    # lv_conf.h is found through the include path wherever the tree lies.
    target_compile_definitions(quarnel_gfx PUBLIC LV_CONF_INCLUDE_SIMPLE=1)
    target_include_directories(quarnel_gfx PUBLIC "${PROJECT_SOURCE_DIR}/lib")
    # SYSTEM: our -Werror code includes its headers, which C++20 warns about.
    target_include_directories(quarnel_gfx SYSTEM PUBLIC "${_quarnel_lvgl_dir}")
    # LVGL's own code keeps its own warnings: no -Werror, not our warning set.
    set_target_properties(quarnel_gfx PROPERTIES C_EXTENSIONS ON)

    set(QUARNEL_GFX_CORE lvgl)
    set(QUARNEL_LVGL_TREE "${_quarnel_lvgl_dir}")
    set(QUARNEL_LVGL_VERSION ${_quarnel_lvgl_major}.${_quarnel_lvgl_minor}.${_quarnel_lvgl_patch})
    message(STATUS "quarnel graphics core: LVGL "
                   "${_quarnel_lvgl_major}.${_quarnel_lvgl_minor}.${_quarnel_lvgl_patch} "
                   "from ${_quarnel_lvgl_dir}")
else()
    add_subdirectory("${PROJECT_SOURCE_DIR}/gfx-standin" "${PROJECT_BINARY_DIR}/gfx-standin")

    set(QUARNEL_GFX_CORE standin)
    message(STATUS "quarnel graphics core: the stand-in (gfx-standin/), no LVGL tree found. "
                   "For the real LVGL 8.2 and its demos, clone LVGL v8.2.0 into lib/lvgl "
                   "(git clone -b v8.2.0 https://github.com/lvgl/lvgl.git lib/lvgl) "
                   "or pass -DQUARNEL_LVGL_DIR=<tree>")
endif()
