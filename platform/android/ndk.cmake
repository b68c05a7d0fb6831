# The app's native library libzephyrdash.so, built with the NDK: Gradle's externalNativeBuild
# runs this project's CMake with the NDK's toolchain (which sets ANDROID) and this file takes over
# from the top-level list. The libraries that come from Debian on the desktop are compiled from
# source folders in ZD_ANDROID_DEPS_DIR (scripts/android-deps fetches them); zlib, EGL, GL ES 2,
# the asset manager, AAudio and the log are the NDK's own.
set(ZD_ANDROID_DEPS_DIR "${PROJECT_SOURCE_DIR}/build-android-deps" CACHE PATH
    "Sources of Box2D, pugixml, SQLite and stb for the Android build")
foreach(dep box2d pugixml sqlite/sqlite3.c stb/stb_image.h)
  if(NOT EXISTS ${ZD_ANDROID_DEPS_DIR}/${dep})
    message(FATAL_ERROR "${ZD_ANDROID_DEPS_DIR}/${dep} is missing: run scripts/android-deps")
  endif()
endforeach()

find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)

# The same target names the desktop build gets from its packages.
set(BOX2D_BUILD_UNIT_TESTS OFF CACHE BOOL "" FORCE)
set(BOX2D_BUILD_TESTBED OFF CACHE BOOL "" FORCE)
set(BOX2D_BUILD_DOCS OFF CACHE BOOL "" FORCE)
# Box2D's own option() then keeps this: one static library inside libzephyrdash.so.
set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)
set(BUILD_SHARED_LIBS OFF)
add_subdirectory(${ZD_ANDROID_DEPS_DIR}/box2d ${CMAKE_BINARY_DIR}/deps/box2d EXCLUDE_FROM_ALL)
if(NOT TARGET box2d::box2d)
  add_library(box2d::box2d ALIAS box2d)
endif()

add_library(zd_pugixml STATIC ${ZD_ANDROID_DEPS_DIR}/pugixml/src/pugixml.cpp)
target_include_directories(zd_pugixml PUBLIC ${ZD_ANDROID_DEPS_DIR}/pugixml/src)
add_library(pugixml::pugixml ALIAS zd_pugixml)

add_library(zd_sqlite STATIC ${ZD_ANDROID_DEPS_DIR}/sqlite/sqlite3.c)
target_include_directories(zd_sqlite PUBLIC ${ZD_ANDROID_DEPS_DIR}/sqlite)
target_compile_definitions(zd_sqlite PRIVATE SQLITE_OMIT_LOAD_EXTENSION SQLITE_THREADSAFE=1)
add_library(SQLite::SQLite3 ALIAS zd_sqlite)

add_library(zd_stb STATIC ${CMAKE_CURRENT_LIST_DIR}/ndk/StbImplementation.c)
target_include_directories(zd_stb PUBLIC ${ZD_ANDROID_DEPS_DIR}/stb)
add_library(PkgConfig::STB ALIAS zd_stb)

add_library(zd_android_gles INTERFACE)
target_link_libraries(zd_android_gles INTERFACE GLESv2)
add_library(PkgConfig::GLES2 ALIAS zd_android_gles)

add_subdirectory(${PROJECT_SOURCE_DIR}/engine ${CMAKE_BINARY_DIR}/engine)
add_library(zd_gles STATIC
  ${PROJECT_SOURCE_DIR}/engine/gles/GLProgram.cpp
  ${PROJECT_SOURCE_DIR}/engine/gles/GLRenderer.cpp
)
target_link_libraries(zd_gles PUBLIC zd_engine PkgConfig::GLES2)
add_library(zd_ads STATIC ${PROJECT_SOURCE_DIR}/platform/ads/Ads.cpp)
target_link_libraries(zd_ads PUBLIC zd_engine Threads::Threads)
add_subdirectory(${PROJECT_SOURCE_DIR}/Classes ${CMAKE_BINARY_DIR}/Classes)

include(${CMAKE_CURRENT_LIST_DIR}/glue.cmake)
target_link_libraries(zd_android_glue PUBLIC log)

add_library(zephyrdash SHARED
  ${CMAKE_CURRENT_LIST_DIR}/ndk/NdkServices.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ndk/EglSurface.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ndk/ApkAssetSource.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ndk/AAudioOutput.cpp
)
# The JNI entry sits in the glue library: keep all of it, so the Java side finds its functions.
target_link_libraries(zephyrdash PRIVATE
  -Wl,--whole-archive zd_android_glue -Wl,--no-whole-archive
  zd_game zd_gles android EGL GLESv2 aaudio log)
# Android 15 devices may run with 16 KB memory pages and refuse a library whose LOAD segments
# are aligned for 4 KB ones (NDK r26 links arm64 for 4 KB): align them for 16 KB, which 4 KB
# devices load as well.
set(ZD_ANDROID_LINK_OPTIONS -Wl,--no-undefined -Wl,-z,max-page-size=16384)
target_link_options(zephyrdash PRIVATE ${ZD_ANDROID_LINK_OPTIONS})

# A host compiler checking this list (scripts/test; no NDK there) links the same glue with the
# host's empty services in place of ndk/, so that everything else the list builds must resolve.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Android")
  add_library(zephyrdash_host_link SHARED EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/host/HostServices.cpp)
  target_link_libraries(zephyrdash_host_link PRIVATE
    -Wl,--whole-archive zd_android_glue -Wl,--no-whole-archive zd_game)
  target_link_options(zephyrdash_host_link PRIVATE ${ZD_ANDROID_LINK_OPTIONS})
endif()

# Other projects' sources are compiled as they are, without our warnings.
foreach(dep box2d zd_pugixml zd_sqlite zd_stb)
  target_compile_options(${dep} PRIVATE -w)
endforeach()
