# Shared build settings: every target links velmora_common for the include
# root (the repository) and the warning set.
if(NOT EMSCRIPTEN)
  find_package(PkgConfig REQUIRED)
  find_package(Threads REQUIRED)
endif()

add_library(velmora_common INTERFACE)
target_include_directories(velmora_common INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_options(velmora_common INTERFACE
  -Wall -Wextra -Wno-missing-field-initializers)
if(EMSCRIPTEN)
  # The SSE2 paths compile to WebAssembly SIMD through Emscripten's headers;
  # web-include/ fills in what Emscripten's C++ library lacks.
  target_compile_options(velmora_common INTERFACE -msimd128 -msse2)
  target_include_directories(velmora_common SYSTEM BEFORE INTERFACE ${PROJECT_SOURCE_DIR}/cmake/web-include)
  # A header added there hides one that existing objects were built against,
  # which their dependency files cannot know: a digest of the folder's list
  # is part of the compile line, so a header added or removed rebuilds
  # everything (edits to one are in the dependency files).
  file(GLOB web_headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}/cmake/web-include
       ${PROJECT_SOURCE_DIR}/cmake/web-include/*)
  string(MD5 web_header_digest "${web_headers}")
  target_compile_definitions(velmora_common INTERFACE VELMORA_WEB_INCLUDE=${web_header_digest})
endif()

set(VELMORA_SANITIZE "" CACHE STRING "Sanitizers: address, thread or empty")
if(VELMORA_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(VELMORA_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(VELMORA_FUZZ)
  add_compile_options(-fsanitize=address,undefined,fuzzer-no-link -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# velmora_add_subdirs(): add every direct subfolder that has a CMakeLists.txt,
# so that tests/, bench/, fuzz/ and tools/ grow a folder at a time.
function(velmora_add_subdirs)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# velmora_add_gtest(NAME src... LIBS lib...): one GoogleTest program, one ctest entry.
function(velmora_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE velmora_common ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# velmora_folder_library(NAME [EXCLUDE file...] [EXTRA dir...] [LIBS lib...]):
# the folder's static library from every .cpp in it (but the excluded ones,
# such as a program's main.cpp) and in the EXTRA subfolders (the browser
# backends of a folder). While a folder has no sources yet it is an interface
# library, so the tree always configures.
function(velmora_folder_library name)
  cmake_parse_arguments(ARG "" "" "EXCLUDE;EXTRA;LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(excluded IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  foreach(extra IN LISTS ARG_EXTRA)
    file(GLOB extra_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${extra}/*.cpp)
    list(APPEND sources ${extra_sources})
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC velmora_common ${ARG_LIBS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE velmora_common ${ARG_LIBS})
  endif()
endfunction()
