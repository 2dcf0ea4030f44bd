include_guard(GLOBAL)
# What `cmake --install` lays out, in the places GNUInstallDirs names:
#   <includedir>/lorix/             public headers
#   <libdir>/                       the C libraries, each with its soname
#   <libdir>/lorix/gentl/           the GenTL producers and their settings files
#                                   (the folder GENICAM_GENTL64_PATH names)
#   <libdir>/lorix/tabs/            the viewer's tab plug-ins
#   <bindir>/                       the programs, and the class generator's
#                                   default templates (Templates/, which it
#                                   looks for beside itself)
#   <libdir>/pkgconfig/             one pkg-config file per C library
#   <libdir>/cmake/LorixSDK/        find_package(LorixSDK): imported targets Lorix::<library>
# Every rule applies only when its target exists, so deliverables built later
# are installed without touching this file; everything installed is also a
# dependency of the target `deliverables`.
# Installed libraries and programs find the SDK's own libraries through a run
# path relative to themselves ($ORIGIN): a DT_RUNPATH covers only the direct
# needs of the file that carries it, so each library carries its own.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(LORIX_INSTALL_HEADERDIR ${CMAKE_INSTALL_INCLUDEDIR}/lorix)
set(LORIX_INSTALL_GENTLDIR ${CMAKE_INSTALL_LIBDIR}/lorix/gentl)
set(LORIX_INSTALL_TABSDIR ${CMAKE_INSTALL_LIBDIR}/lorix/tabs)
set(LORIX_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/LorixSDK)
set(LORIX_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# pkg-config files find the prefix from their own place, so that an
# installation moved or made with --prefix at install time stays usable.
file(RELATIVE_PATH LORIX_PC_PREFIX /prefix/${LORIX_INSTALL_PKGCONFIGDIR} /prefix)
string(REGEX REPLACE "/$" "" LORIX_PC_PREFIX "\${pcfiledir}/${LORIX_PC_PREFIX}")
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(LORIX_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
endif()

# lorix_install_library(<target> PKGCONFIG <name> DESCRIPTION <text> HEADERS <file or folder>...
#                       [REQUIRES <pkg-config name of an SDK library it needs>])
function(lorix_install_library target)
  cmake_parse_arguments(ARG "" "PKGCONFIG;DESCRIPTION;REQUIRES" "HEADERS" ${ARGN})
  if(NOT TARGET ${target})
    return()
  endif()
  lorix_deliverable(${target})
  set_target_properties(${target} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
    INSTALL_RPATH "$ORIGIN")
  target_include_directories(${target} INTERFACE $<INSTALL_INTERFACE:${LORIX_INSTALL_HEADERDIR}>)
  install(TARGETS ${target} EXPORT LorixSDKTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  foreach(header IN LISTS ARG_HEADERS)
    if(IS_DIRECTORY ${header})
      install(DIRECTORY ${header}/ DESTINATION ${LORIX_INSTALL_HEADERDIR} FILES_MATCHING PATTERN "*.h")
    elseif(EXISTS ${header})
      install(FILES ${header} DESTINATION ${LORIX_INSTALL_HEADERDIR})
    endif()
  endforeach()
  get_target_property(library ${target} OUTPUT_NAME)
  set(PC_NAME ${ARG_PKGCONFIG})
  set(PC_DESCRIPTION ${ARG_DESCRIPTION})
  set(PC_LIBRARY ${library})
  set(PC_REQUIRES "")
  if(ARG_REQUIRES)
    set(PC_REQUIRES "Requires: ${ARG_REQUIRES}")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/lorix.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/${ARG_PKGCONFIG}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${ARG_PKGCONFIG}.pc DESTINATION ${LORIX_INSTALL_PKGCONFIGDIR})
endfunction()

# A producer goes into the producers' folder with its settings file
# (<name>.xml in its source folder) beside it.
function(lorix_install_producer target)
  if(NOT TARGET ${target})
    return()
  endif()
  lorix_deliverable(${target})
  install(TARGETS ${target} LIBRARY DESTINATION ${LORIX_INSTALL_GENTLDIR})
  get_target_property(source_dir ${target} SOURCE_DIR)
  if(EXISTS ${source_dir}/${target}.xml)
    install(FILES ${source_dir}/${target}.xml DESTINATION ${LORIX_INSTALL_GENTLDIR})
  endif()
endfunction()

function(lorix_install_program target)
  if(NOT TARGET ${target})
    return()
  endif()
  lorix_deliverable(${target})
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

lorix_install_library(LorixC PKGCONFIG lorixc DESCRIPTION "Lorix C API (own GenICam node engine)"
  HEADERS ${PROJECT_SOURCE_DIR}/LorixC/Include/LorixC.h)
lorix_install_library(LrxC PKGCONFIG lrxc DESCRIPTION "Lorix C API over a GenApi-shaped layer"
  HEADERS ${PROJECT_SOURCE_DIR}/LrxC/Include)
lorix_install_library(LorixCPP PKGCONFIG lorixcpp DESCRIPTION "Lorix class-based camera API over LorixC"
  HEADERS ${PROJECT_SOURCE_DIR}/Externals/LorixCPP/Include REQUIRES lorixc)
if(TARGET LorixCPP)
  # Its headers include LorixC.h, and its users link the C library it calls.
  target_link_libraries(LorixCPP INTERFACE $<INSTALL_INTERFACE:Lorix::LorixC>)
endif()
lorix_install_library(LrxImageTransform PKGCONFIG lrximagetransform
  DESCRIPTION "Lorix pixel-format conversion and demosaicing"
  HEADERS ${PROJECT_SOURCE_DIR}/LrxImageTransform/Include/LrxImageTransform.h)
# The producers' own extensions for consumers that call them.
install(FILES ${PROJECT_SOURCE_DIR}/LorixGigETL/Include/LorixGigETLExtensions.h
  DESTINATION ${LORIX_INSTALL_HEADERDIR})

lorix_install_producer(LorixGigETL)
lorix_install_producer(LorixUSBTL)

foreach(program LorixFirmwareUpdaterConsole LorixFirmwareUpdater LorixClassGenerator LorixForceIPExample
    ListCameras CameraFactory AsynchronousGrab AsynchronousOpenCVRecorder)
  lorix_install_program(${program})
endforeach()

# The tab plug-ins are loaded by the viewer, which brings Qt; they find the
# class API beside it through their run path.
foreach(plugin colourpage brightnesspage triggerpage aoipage)
  if(TARGET ${plugin})
    lorix_deliverable(${plugin})
    set_target_properties(${plugin} PROPERTIES INSTALL_RPATH "$ORIGIN/../..")
    install(TARGETS ${plugin} LIBRARY DESTINATION ${LORIX_INSTALL_TABSDIR})
  endif()
endforeach()

install(EXPORT LorixSDKTargets NAMESPACE Lorix:: DESTINATION ${LORIX_INSTALL_CMAKEDIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/LorixSDKConfig.cmake.in
  ${PROJECT_BINARY_DIR}/cmake/LorixSDKConfig.cmake
  INSTALL_DESTINATION ${LORIX_INSTALL_CMAKEDIR}
  PATH_VARS LORIX_INSTALL_HEADERDIR LORIX_INSTALL_GENTLDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/cmake/LorixSDKConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/cmake/LorixSDKConfig.cmake
  ${PROJECT_BINARY_DIR}/cmake/LorixSDKConfigVersion.cmake
  DESTINATION ${LORIX_INSTALL_CMAKEDIR})
