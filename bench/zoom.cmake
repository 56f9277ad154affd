# The terminal benchmarks: bytes and CPU time of the zoom, and start-up time, each running a
# program on a pseudo-terminal. Included from bench/CMakeLists.txt.
if(TARGET telvarin AND TARGET glyphfont_lib)
  foreach(name zoom_bytes zoom_cpu startup_time)
    if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp)
      add_executable(${name} ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp)
      target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
      target_link_libraries(${name} PRIVATE glyphfont_lib keyed forms console util)
      target_compile_definitions(${name} PRIVATE
        TELVARIN_PATH="$<TARGET_FILE:telvarin>"
        FONT_PATH="${PROJECT_SOURCE_DIR}/fonts/block.font")
      add_dependencies(${name} telvarin)
    endif()
  endforeach()
endif()
