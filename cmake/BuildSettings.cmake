# Settings that differ between builds of the product. They end up in the generated header
# <qora/BuildSettings.h> and in the Mac application's Info.plist; nothing else in the code spells
# these values.

set(VLT_BUNDLE_IDENTIFIER "com.corbelle.veltrim.java" CACHE STRING
    "Bundle identifier of the Mac application (reverse-DNS, no spaces); on macOS also the domain of its user defaults")
set(VLT_ARTICLE_SITE_HOST "corbelle.com" CACHE STRING "Host of the article site (HTTPS)")
set(VLT_TERMINAL_VENDOR_HOST "www.warp.dev" CACHE STRING "Host of the terminal vendor's site (HTTPS)")
set(VLT_USER_DEFAULTS_PREFIX "${VLT_BUNDLE_IDENTIFIER}" CACHE STRING "Reverse-DNS prefix of every user-defaults key")
set(VLT_ADOPTIUM_API_BASE "https://api.adoptium.net" CACHE STRING "Base address of the Adoptium release API")
set(VLT_HOMEBREW_INSTALL_SCRIPT_URL "https://raw.githubusercontent.com/Homebrew/install/HEAD/install.sh"
    CACHE STRING "Address of Homebrew's install script (HTTPS only)")
set(VLT_TELEMETRY_ENDPOINT "" CACHE STRING "Base address (HTTPS only) of the telemetry service; empty disables telemetry")
set(VLT_TELEMETRY_ANON_KEY "" CACHE STRING "Anonymous access key of the telemetry service")
set(VLT_BUILD_NUMBER "1" CACHE STRING "Build number reported as the bundle version")
set(VLT_COPYRIGHT "Copyright © 2026 Corbelle. All rights reserved." CACHE STRING
    "Copyright line of the Mac application (Finder's Get Info)")
set(VLT_MACOS_MINIMUM "14.0" CACHE STRING
    "Oldest macOS the application supports; a Qt that needs a newer one raises it")

# A Mac refuses a bundle whose identifier or version is not of these forms.
if(NOT VLT_BUNDLE_IDENTIFIER MATCHES "^[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)+$")
    message(FATAL_ERROR "VLT_BUNDLE_IDENTIFIER must be a reverse-DNS name of letters, digits and "
        "hyphens such as com.example.app, not \"${VLT_BUNDLE_IDENTIFIER}\"")
endif()
if(NOT VLT_BUILD_NUMBER MATCHES "^[0-9]+(\\.[0-9]+)?(\\.[0-9]+)?$")
    message(FATAL_ERROR "VLT_BUILD_NUMBER must be one to three numbers joined by dots (such as 45 "
        "or 1.2.45), not \"${VLT_BUILD_NUMBER}\"")
endif()
if(NOT VLT_MACOS_MINIMUM MATCHES "^[0-9]+\\.[0-9]+(\\.[0-9]+)?$")
    message(FATAL_ERROR "VLT_MACOS_MINIMUM must be a macOS version such as 14.0, not \"${VLT_MACOS_MINIMUM}\"")
endif()

# The oldest macOS the application runs on (LSMinimumSystemVersion, and the compilers' deployment
# target on a Mac): the product's own, or the Qt it is built with when that needs a newer one (on a
# Mac, Qt's package and Qt's binary say so). A deployment target given to CMake wins.
set(VLT_MACOS_DEPLOYMENT_TARGET "${VLT_MACOS_MINIMUM}")
if(QT_SUPPORTED_MIN_MACOS_VERSION AND QT_SUPPORTED_MIN_MACOS_VERSION VERSION_GREATER VLT_MACOS_DEPLOYMENT_TARGET)
    set(VLT_MACOS_DEPLOYMENT_TARGET "${QT_SUPPORTED_MIN_MACOS_VERSION}")
endif()
if(APPLE AND TARGET Qt6::Core)
    # Homebrew builds its bottles for the macOS they are made on, which can be newer than Qt's
    # own minimum: the oldest macOS this very Qt runs on is written in its binary.
    get_target_property(vlt_qt_core Qt6::Core LOCATION)
    execute_process(COMMAND otool -l "${vlt_qt_core}" OUTPUT_VARIABLE vlt_load_commands ERROR_QUIET)
    string(REGEX MATCH "minos ([0-9]+(\\.[0-9]+)*)" vlt_qt_minimum "${vlt_load_commands}")
    if(vlt_qt_minimum AND CMAKE_MATCH_1 VERSION_GREATER VLT_MACOS_DEPLOYMENT_TARGET)
        set(VLT_MACOS_DEPLOYMENT_TARGET "${CMAKE_MATCH_1}")
    endif()
endif()
if(APPLE AND CMAKE_OSX_DEPLOYMENT_TARGET)
    set(VLT_MACOS_DEPLOYMENT_TARGET "${CMAKE_OSX_DEPLOYMENT_TARGET}")
endif()
if(NOT VLT_MACOS_DEPLOYMENT_TARGET MATCHES "\\.")
    string(APPEND VLT_MACOS_DEPLOYMENT_TARGET ".0")
endif()
if(APPLE AND NOT CMAKE_OSX_DEPLOYMENT_TARGET)
    # Read when the build files are generated, so it reaches every target defined below.
    set(CMAKE_OSX_DEPLOYMENT_TARGET "${VLT_MACOS_DEPLOYMENT_TARGET}")
endif()

set(VLT_APP_VERSION "${PROJECT_VERSION}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/BuildSettings.h.in
               ${CMAKE_BINARY_DIR}/generated/qora/BuildSettings.h @ONLY)
