# `cpack -G DEB`: a Debian package whose library dependencies dpkg-shlibdeps finds; what the
# programs load at run time without linking it (the window system plugin, the media backend,
# the toolkit's Chinese texts, a font for them) is declared by hand.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME neonplay)
set(CPACK_PACKAGE_VENDOR "neonplay project")
set(CPACK_PACKAGE_CONTACT "neonplay project <maintainers@neonplay.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "player for the shows of LED and neon light controllers")
set(CPACK_PACKAGE_DESCRIPTION
    "Plays grid (.pxg) and scene (.pxa) shows and AVI videos, exports shows to video and\nsends them to lamp controllers; neonplay-cli does the same without a window.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The build keeps its debug information; the package does not need it.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, gstreamer1.0-plugins-good, gstreamer1.0-libav, passwd")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, fonts-noto-cjk, shared-mime-info, desktop-file-utils")
# The service's user and folders come from the package scripts; the config is the admin's.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${CMAKE_CURRENT_LIST_DIR}/service/postinst;${CMAKE_CURRENT_LIST_DIR}/service/prerm;${CMAKE_CURRENT_LIST_DIR}/service/postrm;${CMAKE_CURRENT_LIST_DIR}/service/conffiles")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
