# Settings that differ between builds of the product. They end up in the generated header
# <qora/BuildSettings.h>; nothing else in the code spells these values.

set(VLT_ARTICLE_SITE_HOST "corbelle.com" CACHE STRING "Host of the article site (HTTPS)")
set(VLT_TERMINAL_VENDOR_HOST "www.warp.dev" CACHE STRING "Host of the terminal vendor's site (HTTPS)")
set(VLT_USER_DEFAULTS_PREFIX "com.corbelle.veltrim.java" CACHE STRING "Reverse-DNS prefix of every user-defaults key")
set(VLT_ADOPTIUM_API_BASE "https://api.adoptium.net" CACHE STRING "Base address of the Adoptium release API")
set(VLT_HOMEBREW_INSTALL_SCRIPT_URL "https://raw.githubusercontent.com/Homebrew/install/HEAD/install.sh"
    CACHE STRING "Address of Homebrew's install script (HTTPS only)")
set(VLT_TELEMETRY_ENDPOINT "" CACHE STRING "Base address (HTTPS only) of the telemetry service; empty disables telemetry")
set(VLT_TELEMETRY_ANON_KEY "" CACHE STRING "Anonymous access key of the telemetry service")
set(VLT_BUILD_NUMBER "1" CACHE STRING "Build number reported as the bundle version")

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(arm64|aarch64|ARM64)$")
    set(VLT_ADOPTIUM_ARCHITECTURE "aarch64")
else()
    set(VLT_ADOPTIUM_ARCHITECTURE "x64")
endif()

set(VLT_APP_VERSION "${PROJECT_VERSION}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/BuildSettings.h.in
               ${CMAKE_BINARY_DIR}/generated/qora/BuildSettings.h @ONLY)
