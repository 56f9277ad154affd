# compare_sqlite: the keyed layer and SQLite side by side on the same work.
# Included from bench/CMakeLists.txt; built once the keyed library exists.
if(TARGET keyed)
  find_package(SQLite3 REQUIRED)
  add_executable(compare_sqlite ${CMAKE_CURRENT_LIST_DIR}/compare_sqlite.cpp)
  target_include_directories(compare_sqlite PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(compare_sqlite PRIVATE keyed forms console SQLite::SQLite3)
endif()
