# Run by `cmake --install` (and so by cpack) once the bundle is installed; VLT_MACDEPLOYQT and
# VLT_BUNDLE are set before it. Puts Qt, its plug-ins and every library the app links into the
# bundle with macdeployqt, which points the app at them, then signs it:
# - with VLT_CODESIGN_IDENTITY in the environment, by that identity with the hardened runtime and
#   a secure timestamp, as notarization requires (macdeployqt signs each framework, plug-in and
#   library inside first, then the bundle);
# - without, ad hoc, which is what an Apple-silicon Mac needs to run it at all once macdeployqt has
#   rewritten the binaries' library paths.
# Runs after install() has set the paths of the installed executable, so the signature sticks.
set(app "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${VLT_BUNDLE}")
set(identity "$ENV{VLT_CODESIGN_IDENTITY}")

set(deploy "${VLT_MACDEPLOYQT}" "${app}" -always-overwrite)
if(identity)
    list(APPEND deploy "-codesign=${identity}" -hardened-runtime -timestamp)
endif()
message(STATUS "Deploying Qt into ${app}")
execute_process(COMMAND ${deploy} COMMAND_ERROR_IS_FATAL ANY)
if(NOT identity)
    execute_process(COMMAND codesign --force --deep --sign - "${app}" COMMAND_ERROR_IS_FATAL ANY)
endif()
execute_process(COMMAND codesign --verify --deep --strict --verbose=2 "${app}"
    COMMAND_ERROR_IS_FATAL ANY)
