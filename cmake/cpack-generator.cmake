# Read by cpack for each generator: only the .deb installs under /usr.
if(CPACK_GENERATOR STREQUAL "DEB")
  # Each package's description starts with a synopsis of its own.
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
else()
  set(CPACK_PACKAGING_INSTALL_PREFIX "")
endif()
