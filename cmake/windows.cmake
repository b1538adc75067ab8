# The libraries of the Windows build. Debian ships only zlib for mingw-w64; minizip (from zlib's
# source package) and brotli (from its own) are compiled here from the sources that
# tools/setup.sh unpacks into QEL_WIN_SOURCES. HTTP, TLS and hashing come from the system
# (WinHTTP, BCrypt), so nothing links OpenSSL or libcurl. GoogleTest is compiled from Debian's
# /usr/src/googletest. The asset table is made by the build machine's qel-assetgen (QEL_ASSETGEN);
# the encoder is built here too for the asset tests.
set(QEL_WIN_SOURCES "${PROJECT_SOURCE_DIR}/build/win-sources" CACHE PATH "Unpacked library sources for Windows")
set(QEL_ASSETGEN "" CACHE FILEPATH "qel-assetgen built for the build machine")

if(QEL_SANITIZE)
  message(FATAL_ERROR "The sanitizers are not available with mingw-w64")
endif()

add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 UNICODE _UNICODE)
# One self-contained executable each: no mingw runtime DLLs to find under Wine or on a player's PC.
# GCC 12's static libstdc++ for mingw also defines type_info's comparison that C++23 code inlines.
add_link_options(-static -static-libgcc -static-libstdc++ -Wl,--allow-multiple-definition)

# nlohmann's headers only (its package config would put /usr/include on the cross compiler's path).
set(qel_json_include ${CMAKE_BINARY_DIR}/third-party/include)
file(MAKE_DIRECTORY ${qel_json_include})
file(CREATE_LINK /usr/include/nlohmann ${qel_json_include}/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${qel_json_include})

set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED GLOBAL)

set(zlib_src ${QEL_WIN_SOURCES}/zlib)
set(brotli_src ${QEL_WIN_SOURCES}/brotli)
foreach(need ${zlib_src}/contrib/minizip/unzip.c ${brotli_src}/c/dec/decode.c ${brotli_src}/c/enc/encode.c)
  if(NOT EXISTS ${need})
    message(FATAL_ERROR "${need} is missing: tools/setup.sh --windows unpacks the library sources")
  endif()
endforeach()

add_library(qel_minizip STATIC ${zlib_src}/contrib/minizip/unzip.c ${zlib_src}/contrib/minizip/ioapi.c
                               ${zlib_src}/contrib/minizip/iowin32.c)
target_include_directories(qel_minizip SYSTEM PUBLIC ${zlib_src}/contrib/minizip)
target_link_libraries(qel_minizip PUBLIC ZLIB::ZLIB)
target_compile_options(qel_minizip PRIVATE -w)

file(GLOB brotli_c ${brotli_src}/c/common/*.c ${brotli_src}/c/dec/*.c ${brotli_src}/c/enc/*.c)
add_library(qel_brotli STATIC ${brotli_c})
target_include_directories(qel_brotli SYSTEM PUBLIC ${brotli_src}/c/include)
target_compile_options(qel_brotli PRIVATE -w)

# The names the rooms link on Linux, for the Windows forms of the same libraries.
add_library(PkgConfig::MINIZIP ALIAS qel_minizip)
add_library(PkgConfig::BROTLI ALIAS qel_brotli)

# The WebView2 SDK, restored by tools/setup.sh --windows at the version its restore-only project
# pins: the header for the shell's web view and the loader DLL that stands beside the program,
# which loads it at run time (QEL_WEBVIEW2_LOADER names it for whatever copies it).
file(STRINGS ${PROJECT_SOURCE_DIR}/tools/webview2/webview2.csproj qel_webview2_ref REGEX "\"Microsoft\\.Web\\.WebView2\"")
string(REGEX MATCH "Version=\"([^\"]+)\"" qel_webview2_ref "${qel_webview2_ref}")
set(QEL_NUGET_PACKAGES "${PROJECT_SOURCE_DIR}/build/nuget" CACHE PATH "Package folder tools/setup.sh restores into")
set(qel_webview2_sdk ${QEL_NUGET_PACKAGES}/microsoft.web.webview2/${CMAKE_MATCH_1}/build/native)
set(QEL_WEBVIEW2_LOADER ${qel_webview2_sdk}/x64/WebView2Loader.dll)
foreach(need ${qel_webview2_sdk}/include/WebView2.h ${QEL_WEBVIEW2_LOADER})
  if(NOT EXISTS ${need})
    message(FATAL_ERROR "${need} is missing: tools/setup.sh --windows restores the WebView2 SDK")
  endif()
endforeach()
# WebView2.h includes "EventToken.h", which mingw-w64 spells eventtoken.h. Included as a system
# header, its MSVC pragmas raise no warnings.
set(qel_webview2_shim ${CMAKE_BINARY_DIR}/third-party/webview2)
file(CONFIGURE OUTPUT ${qel_webview2_shim}/EventToken.h CONTENT "#include <eventtoken.h>\n")
add_library(qel_webview2 INTERFACE)
target_include_directories(qel_webview2 SYSTEM INTERFACE ${qel_webview2_sdk}/include ${qel_webview2_shim})
target_link_libraries(qel_webview2 INTERFACE ole32)
# The browser version the SDK was made for, which the shell's environment options report. The
# SDK defines it in its options header, which needs a library mingw-w64 lacks.
file(STRINGS ${qel_webview2_sdk}/include/WebView2EnvironmentOptions.h qel_webview2_target
     REGEX "define CORE_WEBVIEW_TARGET_PRODUCT_VERSION")
string(REGEX MATCH "L\"[0-9.]+\"" qel_webview2_target "${qel_webview2_target}")
target_compile_definitions(qel_webview2 INTERFACE QEL_WEBVIEW2_TARGET_VERSION=${qel_webview2_target})

# Puts the WebView2 loader beside <target>'s executable at every build of it.
function(qel_webview2_loader_beside target)
  add_custom_target(${target}_webview2_loader
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${QEL_WEBVIEW2_LOADER} $<TARGET_FILE_DIR:${target}>/WebView2Loader.dll
    VERBATIM)
  add_dependencies(${target} ${target}_webview2_loader)
endfunction()

if(QEL_TESTS)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  # GoogleTest's own build defines the GTest:: names the tests link.
endif()
