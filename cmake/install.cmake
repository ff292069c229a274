include(CMakePackageConfigHelpers)

set(VORNEL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vornel)

install(TARGETS vornel EXPORT vornelTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_COMPONENT Development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)

foreach(header IN LISTS VORNEL_PUBLIC_HEADERS)
  get_filename_component(dir ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${header}
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vornel/${dir} COMPONENT Development)
endforeach()

install(EXPORT vornelTargets NAMESPACE vornel:: DESTINATION ${VORNEL_CMAKE_DIR}
  COMPONENT Development)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/vornelConfig.cmake.in
  ${PROJECT_BINARY_DIR}/vornelConfig.cmake
  INSTALL_DESTINATION ${VORNEL_CMAKE_DIR})
# 0.y releases may break each other; so does each major release.
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(compatibility SameMinorVersion)
else()
  set(compatibility SameMajorVersion)
endif()
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vornelConfigVersion.cmake
  COMPATIBILITY ${compatibility})
install(FILES
  ${PROJECT_BINARY_DIR}/vornelConfig.cmake
  ${PROJECT_BINARY_DIR}/vornelConfigVersion.cmake
  DESTINATION ${VORNEL_CMAKE_DIR} COMPONENT Development)

# The .pc file is written at install time, when the prefix is known: one in
# the system's own directories names none of them (pkg-config would pass
# them on), any other finds its prefix from where it lies, so that an
# install moved later still works.
configure_file(${CMAKE_CURRENT_LIST_DIR}/pkgconfig.cmake.in
  ${PROJECT_BINARY_DIR}/vornel-pkgconfig.cmake @ONLY)
install(SCRIPT ${PROJECT_BINARY_DIR}/vornel-pkgconfig.cmake COMPONENT Development)
