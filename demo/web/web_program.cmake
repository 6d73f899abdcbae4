# The page's program (the web build): velmora.js and velmora.wasm in the site
# folder, which web/ fills with the page (velmora.html and its scripts) and
# the data.
set(VELMORA_SITE ${CMAKE_BINARY_DIR}/site)
add_executable(velmora ${CMAKE_CURRENT_SOURCE_DIR}/web/web_main.cpp ${CMAKE_CURRENT_SOURCE_DIR}/web/backends_web.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/web/console_flush.cpp)
target_link_libraries(velmora PRIVATE velmora_demo)
set_target_properties(velmora PROPERTIES SUFFIX ".js" RUNTIME_OUTPUT_DIRECTORY ${VELMORA_SITE})
# Asyncify lets wait_frame sleep in the middle of a part's frame while the
# browser runs, and a flush of standard output lets the page draw the loading
# line (console_flush.cpp); the page writes the data tree into the program's
# file system before start-up.
target_link_options(velmora PRIVATE
  -sASYNCIFY=1 -sASYNCIFY_STACK_SIZE=65536 -Wl,--wrap=fflush
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=67108864 -sTOTAL_STACK=8388608
  -sENVIRONMENT=web -sFORCE_FILESYSTEM=1
  "-sEXPORTED_RUNTIME_METHODS=['FS','addRunDependency','removeRunDependency','UTF8ToString','stringToUTF8']")
