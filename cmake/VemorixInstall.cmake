# Installing the engine: both libraries, every header of engine/ under include/vemorix (programs
# keep including "Core/VemoError.h" and the like), the CMake package with its version file and
# the pkg-config files vemorix-data and vemorix.
include(CMakePackageConfigHelpers)

set(VEMO_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/Vemorix")
install(TARGETS vemorix_data vemorix EXPORT VemorixTargets
        ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT engine)
install(DIRECTORY "${PROJECT_SOURCE_DIR}/engine/" DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/vemorix"
        COMPONENT engine FILES_MATCHING PATTERN "*.h")
install(EXPORT VemorixTargets NAMESPACE Vemorix:: DESTINATION "${VEMO_CMAKE_DIR}" COMPONENT engine)

configure_package_config_file("${CMAKE_CURRENT_LIST_DIR}/VemorixConfig.cmake.in"
                              "${PROJECT_BINARY_DIR}/VemorixConfig.cmake" INSTALL_DESTINATION "${VEMO_CMAKE_DIR}")
write_basic_package_version_file("${PROJECT_BINARY_DIR}/VemorixConfigVersion.cmake"
                                 COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/VemorixConfig.cmake" "${PROJECT_BINARY_DIR}/VemorixConfigVersion.cmake"
              "${CMAKE_CURRENT_LIST_DIR}/VemorixDependencies.cmake"
              "${CMAKE_CURRENT_LIST_DIR}/VemorixDataDependencies.cmake"
              "${CMAKE_CURRENT_LIST_DIR}/VemorixEngineDependencies.cmake"
        DESTINATION "${VEMO_CMAKE_DIR}" COMPONENT engine)

# The pkg-config files name the installed prefix, so they are written when installing.
include("${CMAKE_CURRENT_LIST_DIR}/VemorixInstallConfigured.cmake")
foreach(pc vemorix-data vemorix)
  vemo_install_configured("${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in" "${CMAKE_INSTALL_LIBDIR}/pkgconfig" "${pc}.pc"
                          engine CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_INCLUDEDIR PROJECT_VERSION)
endforeach()
