include(CMakePackageConfigHelpers)

set(VORNEL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vornel)

install(TARGETS vornel EXPORT vornelTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

foreach(header IN LISTS VORNEL_PUBLIC_HEADERS)
  get_filename_component(dir ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${header}
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vornel/${dir})
endforeach()

install(EXPORT vornelTargets NAMESPACE vornel:: DESTINATION ${VORNEL_CMAKE_DIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/vornelConfig.cmake.in
  ${PROJECT_BINARY_DIR}/vornelConfig.cmake
  INSTALL_DESTINATION ${VORNEL_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vornelConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/vornelConfig.cmake
  ${PROJECT_BINARY_DIR}/vornelConfigVersion.cmake
  DESTINATION ${VORNEL_CMAKE_DIR})

# The .pc file finds its prefix from where it lies, so an install made with
# `cmake --install --prefix` elsewhere, or moved later, still works.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(VORNEL_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(VORNEL_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(VORNEL_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
  file(RELATIVE_PATH up /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
  string(REGEX REPLACE "/$" "" up "${up}")
  set(VORNEL_PC_PREFIX "\${pcfiledir}/${up}")
  set(VORNEL_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(VORNEL_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/vornel.pc.in ${PROJECT_BINARY_DIR}/vornel.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vornel.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
