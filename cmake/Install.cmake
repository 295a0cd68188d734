# Installing the suite (cmake --install BUILD --prefix DIR) and packing it as
# one Debian package (cpack -G DEB in the build folder, or make package).
# Each module installs its own targets with wm_install_library and
# wm_install_program; this file only describes the package.

set(CPACK_PACKAGE_NAME "media-watermark-suite")
set(CPACK_PACKAGE_VENDOR "media-watermark-suite developers")
set(CPACK_PACKAGE_CONTACT "media-watermark-suite developers <maintainers@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Invisible watermarks for images, audio, video and 3D meshes (lattica, sonidra, pictora, pictora_cli, cinetra)")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR "DEB")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "graphics")
# The run-time libraries of Debian 12 the programs link (reading them off the
# binaries with dpkg-shlibdeps takes minutes for the Qt programs).
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libtiff6, libjpeg62-turbo, zlib1g, libavcodec59, libavformat59, libavutil57, libswscale6, libmpg123-0, libtwolame0, libmp3lame0, libfftw3-double3, libqt6widgets6, libqt6opengl6, libqt6openglwidgets6, libqt6multimedia6, libgl1, libglu1-mesa")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
include(CPack)
