# rebuild_bench: TELVARIN's index rebuild against the disk's part of the same work.
# Included from bench/CMakeLists.txt.
if(TARGET phrase AND TARGET glyphfont_lib)
  add_executable(rebuild_bench ${CMAKE_CURRENT_LIST_DIR}/rebuild_bench.cpp)
  target_include_directories(rebuild_bench PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(rebuild_bench PRIVATE phrase glyphfont_lib keyed console util)
endif()
