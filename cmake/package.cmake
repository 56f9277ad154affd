# The Debian package: `cpack -G DEB` in a build folder (scripts/package) packs what
# `cmake --install` puts in place - the four programs, the manual pages and share/telvarin/ -
# under /usr, as telvarin_VERSION_ARCH.deb. Included at the end of the top CMakeLists.txt.
set(CPACK_PACKAGE_NAME telvarin)
set(CPACK_PACKAGE_VENDOR "TELVARIN and KESTOVA")
set(CPACK_PACKAGE_CONTACT "TELVARIN maintainers <maintainers@telvarin.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "phrase zoomer and glyph editor for the text terminal")
set(CPACK_PACKAGE_DESCRIPTION
    "telvarin keeps a database of phrases and zooms one in big coloured letters across an \
80 x 25 terminal, kestova edits the glyphs it draws with, keycheck checks their files and \
glyphfont makes glyph files from fonts and phrase files from text.")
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
include(CPack)
