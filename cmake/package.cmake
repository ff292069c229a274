# cpack -G DEB: two packages, as Debian splits them, the command (vornel)
# and what a program needs to build with the library (libvornel-dev); from
# a build for /usr, so that the library goes in the multiarch directory.
# cpack -G TGZ: one tree, to unpack and use in place.
set(CPACK_PACKAGE_NAME vornel)
set(CPACK_PACKAGE_VENDOR "The vornel authors")
set(CPACK_PACKAGE_CONTACT "The vornel authors <vornel@users.noreply.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "status lines and script steps for a terminal")
set(CPACK_PACKAGE_DESCRIPTION "vornel writes coloured bullet lines and [ ok ] markers that land on the
terminal's last column, and runs the steps of shell and CI scripts,
keeping their output and showing it when they fail.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR "TGZ")
# The tarball's name says the system and the machine it runs on, as uname
# -m prints it: vornel-0.4.0-linux-x86_64.tar.gz.
string(TOLOWER "${CMAKE_SYSTEM_NAME}" vornel_system)
set(CPACK_PACKAGE_FILE_NAME "vornel-${PROJECT_VERSION}-${vornel_system}-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The tarball's tree is the prefix itself, to unpack and use where it lies.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack-generator.cmake)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Runtime Development)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME vornel)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}
${CPACK_PACKAGE_DESCRIPTION}
This package holds the command, its manual page and its completions for
bash, zsh and fish.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libvornel-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "status lines and script steps for a terminal (C and C++ library)
${CPACK_PACKAGE_DESCRIPTION}
This package holds the C and C++ headers, the static library, vornel.pc
and the CMake package.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libc6-dev")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://vornel.invalid")
include(CPack)
