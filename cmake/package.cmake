# The Debian package: `cpack -G DEB` in a build folder (scripts/package) packs what
# `cmake --install` puts in place - the four programs, the manual pages and share/telvarin/ -
# under /usr, as telvarin_VERSION_ARCH.deb. Included at the end of the top CMakeLists.txt.
set(CPACK_PACKAGE_NAME telvarin)
set(CPACK_PACKAGE_VENDOR "TELVARIN and KESTOVA")
set(CPACK_PACKAGE_CONTACT "TELVARIN maintainers <maintainers@telvarin.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "phrase zoomer and glyph editor for the text terminal")
# One line of the package's description at most 80 characters, as Debian's tools show it.
set(CPACK_PACKAGE_DESCRIPTION
    "telvarin keeps a database of phrases and zooms one in big coloured letters\n\
across an 80 x 25 terminal, kestova edits the glyphs it draws with, keycheck\n\
checks their files and glyphfont makes glyph files from fonts and phrase files\n\
from text.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The libraries the programs link (the C++ run time, ncursesw, zlib) as dpkg-shlibdeps finds
# them; without it (dpkg-dev not installed) the same packages, unversioned.
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
if(DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6, libncursesw6, libtinfo6, zlib1g")
endif()

# What Debian wants of every package beside its files: the copyright and the changelog, in
# the package's own documentation folder (also in a plain `cmake --install`).
set(telvarin_doc_folder ${CMAKE_INSTALL_DATAROOTDIR}/doc/telvarin)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright DESTINATION ${telvarin_doc_folder})
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in
               ${PROJECT_BINARY_DIR}/generated/changelog @ONLY)
install(CODE "
  set(gz_source \"${PROJECT_BINARY_DIR}/generated/changelog\")
  set(gz_folder \"\${CMAKE_INSTALL_PREFIX}/${telvarin_doc_folder}\")
  set(gz_name changelog)
  set(gz_data \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/telvarin\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/install_gzipped.cmake\")")
include(CPack)
