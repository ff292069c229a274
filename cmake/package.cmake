# cpack -G DEB and cpack -G TGZ, from the release build.
set(CPACK_PACKAGE_NAME vornel)
set(CPACK_PACKAGE_VENDOR "The vornel authors")
set(CPACK_PACKAGE_CONTACT "The vornel authors <vornel@users.noreply.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "status lines and script steps for a terminal")
set(CPACK_PACKAGE_DESCRIPTION "vornel writes coloured bullet lines and [ ok ] markers that land on the
terminal's last column, and runs the steps of shell and CI scripts,
keeping their output and showing it when they fail. The package holds
the command and the C and C++ library.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR "TGZ")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://vornel.invalid")
include(CPack)
