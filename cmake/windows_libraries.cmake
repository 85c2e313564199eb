# The Windows build's libraries, made by scripts/windows-deps from Debian's source packages into
# KVX_WINDOWS_DEPS, under the names the Linux build gets from its packages.
if(NOT KVX_WINDOWS_DEPS)
  message(FATAL_ERROR "KVX_WINDOWS_DEPS must name the directory scripts/windows-deps filled")
endif()

add_library(kvx_sqlite3 STATIC ${KVX_WINDOWS_DEPS}/sqlite/sqlite3.c)
target_include_directories(kvx_sqlite3 SYSTEM PUBLIC ${KVX_WINDOWS_DEPS}/sqlite)
target_compile_definitions(kvx_sqlite3 PRIVATE SQLITE_THREADSAFE=1 SQLITE_OMIT_LOAD_EXTENSION)
target_compile_options(kvx_sqlite3 PRIVATE -w)
add_library(PkgConfig::SQLITE3 ALIAS kvx_sqlite3)

add_library(kvx_pugixml STATIC ${KVX_WINDOWS_DEPS}/pugixml/pugixml.cpp)
target_include_directories(kvx_pugixml SYSTEM PUBLIC ${KVX_WINDOWS_DEPS}/pugixml)
add_library(pugixml::pugixml ALIAS kvx_pugixml)
# find_package(pugixml) in src/dravo finds this instead of a system package.
file(WRITE ${CMAKE_BINARY_DIR}/windows-packages/pugixmlConfig.cmake "")
set(pugixml_DIR ${CMAKE_BINARY_DIR}/windows-packages CACHE PATH "" FORCE)

add_library(kvx_odbc INTERFACE)
target_link_libraries(kvx_odbc INTERFACE odbc32)
add_library(PkgConfig::ODBC ALIAS kvx_odbc)

add_library(kvx_curl INTERFACE)
target_include_directories(kvx_curl SYSTEM INTERFACE ${KVX_WINDOWS_DEPS}/curl/include)
target_compile_definitions(kvx_curl INTERFACE CURL_STATICLIB)
target_link_libraries(kvx_curl INTERFACE ${KVX_WINDOWS_DEPS}/curl/lib/libcurl.a ws2_32 crypt32
  secur32 bcrypt advapi32 iphlpapi)
add_library(CURL::libcurl ALIAS kvx_curl)

# advapi32: the random source (RtlGenRandom in libsodium, CryptGenRandom in libzip).
add_library(kvx_sodium INTERFACE)
target_include_directories(kvx_sodium SYSTEM INTERFACE ${KVX_WINDOWS_DEPS}/sodium/include)
target_compile_definitions(kvx_sodium INTERFACE SODIUM_STATIC)
target_link_libraries(kvx_sodium INTERFACE ${KVX_WINDOWS_DEPS}/sodium/lib/libsodium.a advapi32)
add_library(PkgConfig::SODIUM ALIAS kvx_sodium)

add_library(kvx_zlib INTERFACE)
target_include_directories(kvx_zlib SYSTEM INTERFACE ${KVX_WINDOWS_DEPS}/zlib/include)
target_link_libraries(kvx_zlib INTERFACE ${KVX_WINDOWS_DEPS}/zlib/lib/libz.a)

add_library(kvx_libzip INTERFACE)
target_include_directories(kvx_libzip SYSTEM INTERFACE ${KVX_WINDOWS_DEPS}/libzip/include)
# Empty, as zipconf.h defines it too, so that the two definitions agree.
target_compile_definitions(kvx_libzip INTERFACE ZIP_STATIC=)
target_link_libraries(kvx_libzip INTERFACE ${KVX_WINDOWS_DEPS}/libzip/lib/libzip.a kvx_zlib
  advapi32)
add_library(PkgConfig::LIBZIP ALIAS kvx_libzip)

find_package(Threads REQUIRED)

# Qt, cross-built by scripts/windows-deps with the host's Qt tools (moc, rcc, uic), which its
# package files find again through QT_HOST_PATH. As Qt's own toolchain file does: the installation
# is a root for the cross-build's searches, its lib/cmake a prefix under that root.
set(KVX_WINDOWS_QT ${KVX_WINDOWS_DEPS}/qt6)
list(PREPEND CMAKE_FIND_ROOT_PATH ${KVX_WINDOWS_QT})
list(PREPEND CMAKE_PREFIX_PATH ${KVX_WINDOWS_QT}/lib/cmake)
set(QT_HOST_PATH /usr CACHE PATH "")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")
find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
