# The release a Mac user downloads (scripts/package runs it): `cpack` installs the bundle into a
# staging folder, where DeployMacBundle.cmake puts Qt and the libraries into it and signs it, and
# makes a compressed disk image of it with a link to /Applications beside it. macOS only.

# A universal build links every library in each of its architectures, and Homebrew's hold only
# the Mac's own: say so before the linker does.
if(CMAKE_OSX_ARCHITECTURES)
    get_target_property(vlt_qt_core Qt6::Core LOCATION)
    execute_process(COMMAND lipo -archs "${vlt_qt_core}"
        OUTPUT_VARIABLE vlt_qt_architectures OUTPUT_STRIP_TRAILING_WHITESPACE)
    separate_arguments(vlt_qt_architectures)
    foreach(vlt_architecture IN LISTS CMAKE_OSX_ARCHITECTURES)
        if(NOT vlt_architecture IN_LIST vlt_qt_architectures)
            message(FATAL_ERROR "Qt (${vlt_qt_core}) holds only ${vlt_qt_architectures}, not "
                "${vlt_architecture}: a build for ${CMAKE_OSX_ARCHITECTURES} needs Qt and the "
                "libraries in each architecture. Build for this Mac's alone "
                "(VLT_ARCHITECTURES=${CMAKE_HOST_SYSTEM_PROCESSOR} scripts/package), or point "
                "CMAKE_PREFIX_PATH at universal builds.")
        endif()
    endforeach()
endif()

install(TARGETS Veltrim_for_Java BUNDLE DESTINATION .)
find_program(VLT_MACDEPLOYQT macdeployqt HINTS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}" REQUIRED)
install(CODE "set(VLT_MACDEPLOYQT \"${VLT_MACDEPLOYQT}\")\nset(VLT_BUNDLE \"${VLT_BUNDLE_NAME}.app\")")
install(SCRIPT "${CMAKE_CURRENT_LIST_DIR}/DeployMacBundle.cmake")

if("arm64" IN_LIST CMAKE_OSX_ARCHITECTURES AND "x86_64" IN_LIST CMAKE_OSX_ARCHITECTURES)
    set(vlt_package_architectures universal)
elseif(CMAKE_OSX_ARCHITECTURES)
    string(REPLACE ";" "-" vlt_package_architectures "${CMAKE_OSX_ARCHITECTURES}")
else()
    set(vlt_package_architectures "${CMAKE_HOST_SYSTEM_PROCESSOR}")
endif()
set(CPACK_GENERATOR DragNDrop)
set(CPACK_PACKAGE_NAME "${VLT_BUNDLE_NAME}")
set(CPACK_PACKAGE_VENDOR "Corbelle")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_FILE_NAME "Veltrim-for-Java-${PROJECT_VERSION}-${vlt_package_architectures}")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}")
set(CPACK_DMG_VOLUME_NAME "${VLT_BUNDLE_NAME}")
set(CPACK_DMG_FORMAT UDZO)
# The generator adds the link to /Applications by itself (CPACK_DMG_DISABLE_APPLICATIONS_SYMLINK
# stays off).
include(CPack)
