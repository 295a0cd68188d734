# Installing the suite (cmake --install BUILD --prefix DIR) and packing it as
# one Debian package (cpack -G DEB in the build folder, or make package).
# Each module installs its own targets with wm_install_library and
# wm_install_program; this file only describes the package.

# Programs and libraries of the modules configured in this build.
foreach(program pictora pictora_cli lattica)
  if(TARGET ${program})
    wm_install_program(${program})
  endif()
endforeach()

set(CPACK_PACKAGE_NAME "media-watermark-suite")
set(CPACK_PACKAGE_VENDOR "media-watermark-suite developers")
set(CPACK_PACKAGE_CONTACT "media-watermark-suite developers <maintainers@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Invisible watermarks for images, audio, video and 3D meshes (lattica, sonidra, pictora, pictora_cli, cinetra)")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR "DEB")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "graphics")
# Library dependencies are read off the installed binaries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
include(CPack)
