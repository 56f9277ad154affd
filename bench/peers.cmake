# compare_peers: the keyed layer, SQLite and LMDB side by side on the same work.
# Included from bench/CMakeLists.txt; built once the keyed library exists. LMDB is found
# through pkg-config, or as a bare library and header where no .pc file is installed.
if(TARGET keyed)
  find_package(SQLite3 REQUIRED)
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(LMDB QUIET IMPORTED_TARGET lmdb)
  endif()
  if(TARGET PkgConfig::LMDB)
    set(lmdb_target PkgConfig::LMDB)
  else()
    find_library(LMDB_LIBRARY lmdb REQUIRED)
    find_path(LMDB_INCLUDE_DIR lmdb.h REQUIRED)
    add_library(bench_lmdb INTERFACE)
    target_link_libraries(bench_lmdb INTERFACE ${LMDB_LIBRARY})
    target_include_directories(bench_lmdb INTERFACE ${LMDB_INCLUDE_DIR})
    set(lmdb_target bench_lmdb)
  endif()
  add_executable(compare_peers ${CMAKE_CURRENT_LIST_DIR}/compare_peers.cpp)
  target_include_directories(compare_peers PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(compare_peers PRIVATE keyed forms console SQLite::SQLite3 ${lmdb_target})
endif()

# writeback_bench: the keyed layer alone through the same phases, its files written back by a
# process beside it or not.
if(TARGET keyed)
  add_executable(writeback_bench ${CMAKE_CURRENT_LIST_DIR}/writeback_bench.cpp)
  target_include_directories(writeback_bench PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(writeback_bench PRIVATE keyed forms console)
endif()
