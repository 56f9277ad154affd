# Installs one text file gzipped (run by `cmake --install` through install(CODE)): gz_source,
# its /usr/local/share/telvarin made gz_data (the installed files of the prefix being
# installed to), gzipped at the highest level without a name or time stamp, so that the same
# text always packs to the same bytes, as gz_folder/gz_name.gz under DESTDIR.
file(READ "${gz_source}" gz_text)
string(REPLACE "/usr/local/share/telvarin" "${gz_data}" gz_text "${gz_text}")
set(gz_destination "$ENV{DESTDIR}${gz_folder}/${gz_name}.gz")
get_filename_component(gz_staging "${gz_destination}" DIRECTORY)
file(MAKE_DIRECTORY "${gz_staging}")
file(WRITE "${gz_staging}/${gz_name}" "${gz_text}")
message(STATUS "Installing: ${gz_destination}")
execute_process(COMMAND gzip -9 --no-name --force "${gz_staging}/${gz_name}"
                RESULT_VARIABLE gz_result)
if(NOT gz_result EQUAL 0)
  message(FATAL_ERROR "gzip could not compress ${gz_staging}/${gz_name}")
endif()
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${gz_destination}")
