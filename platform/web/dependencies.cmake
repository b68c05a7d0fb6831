# The libraries the native build takes from Debian's binary packages, compiled here from Debian's
# source packages (unpacked by scripts/web into ZD_WEB_DEPS), under the native targets' names.
set(ZD_WEB_DEPS "" CACHE PATH "Folder holding the unpacked box2d, pugixml, zlib and sqlite3 sources")
if(NOT IS_DIRECTORY "${ZD_WEB_DEPS}/box2d")
  message(FATAL_ERROR "ZD_WEB_DEPS (${ZD_WEB_DEPS}) holds no unpacked sources; build with scripts/web")
endif()
# The readers report bad data by throwing; without exceptions a fault would abort the page.
add_compile_options(-fwasm-exceptions)
add_link_options(-fwasm-exceptions)

# Third-party trees: their own source lists, taken as they are.
file(GLOB_RECURSE ZD_BOX2D_SOURCES ${ZD_WEB_DEPS}/box2d/src/*.cpp)
add_library(zd_web_box2d STATIC ${ZD_BOX2D_SOURCES})
target_include_directories(zd_web_box2d SYSTEM PUBLIC ${ZD_WEB_DEPS}/box2d/include
                                            PRIVATE ${ZD_WEB_DEPS}/box2d/src)
target_compile_options(zd_web_box2d PRIVATE -w)
add_library(box2d::box2d ALIAS zd_web_box2d)

add_library(zd_web_pugixml STATIC ${ZD_WEB_DEPS}/pugixml/src/pugixml.cpp)
target_include_directories(zd_web_pugixml SYSTEM PUBLIC ${ZD_WEB_DEPS}/pugixml/src)
add_library(pugixml::pugixml ALIAS zd_web_pugixml)

set(ZD_ZLIB_SOURCES)
foreach(f adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate
          inftrees trees uncompr zutil)
  list(APPEND ZD_ZLIB_SOURCES ${ZD_WEB_DEPS}/zlib/${f}.c)
endforeach()
add_library(zd_web_zlib STATIC ${ZD_ZLIB_SOURCES})
target_include_directories(zd_web_zlib SYSTEM PUBLIC ${ZD_WEB_DEPS}/zlib)
target_compile_options(zd_web_zlib PRIVATE -w -DHAVE_UNISTD_H)
add_library(ZLIB::ZLIB ALIAS zd_web_zlib)

# One thread in the page: SQLite without its mutexes, and no extension loading.
add_library(zd_web_sqlite STATIC ${ZD_WEB_DEPS}/sqlite3/sqlite3.c)
target_include_directories(zd_web_sqlite SYSTEM PUBLIC ${ZD_WEB_DEPS}/sqlite3)
target_compile_definitions(zd_web_sqlite PRIVATE SQLITE_THREADSAFE=0 SQLITE_OMIT_LOAD_EXTENSION)
target_compile_options(zd_web_sqlite PRIVATE -w)
add_library(SQLite::SQLite3 ALIAS zd_web_sqlite)

# Debian's libstb.so holds the implementations natively; the page compiles its own.
add_library(zd_web_stb STATIC ${PROJECT_SOURCE_DIR}/platform/web/StbImplementations.c)
target_include_directories(zd_web_stb SYSTEM PUBLIC /usr/include/stb)
target_compile_options(zd_web_stb PRIVATE -w)
add_library(PkgConfig::STB ALIAS zd_web_stb)

# GL ES 2 (WebGL) comes with emscripten; the page has no threads.
add_library(zd_web_none INTERFACE)
add_library(PkgConfig::GLES2 ALIAS zd_web_none)
add_library(Threads::Threads ALIAS zd_web_none)
