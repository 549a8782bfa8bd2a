# Files that name installed places (the manual pages, the installed demo's
# VIMMOR.CFG) are configured when they are installed, with that install's
# prefix: `cmake --install build --prefix DIR` may name another one than the
# build was configured with.
#
#   vimmor_install_configured(TEMPLATE DESTINATION)
#
# DESTINATION is relative to the prefix. The template may name
# @PROJECT_VERSION@, @VIMMOR_BINDIR@ and @VIMMOR_DEMO_DIR@, the last two as
# full paths of the install.
if(NOT DEFINED vimmor_template)
  set(VIMMOR_DEMO_DIR ${CMAKE_INSTALL_DATADIR}/vimmor/demo)
  function(vimmor_install_configured template destination)
    install(CODE "set(vimmor_template [=[${template}]=])
set(vimmor_destination [=[${destination}]=])
set(PROJECT_VERSION [=[${PROJECT_VERSION}]=])
set(VIMMOR_BINDIR [=[${CMAKE_INSTALL_BINDIR}]=])
set(VIMMOR_DEMO_DIR [=[${VIMMOR_DEMO_DIR}]=])
include([=[${CMAKE_CURRENT_FUNCTION_LIST_FILE}]=])")
  endfunction()
  return()
endif()

# From here on, run by cmake --install.
foreach(place VIMMOR_BINDIR VIMMOR_DEMO_DIR vimmor_destination)
  cmake_path(ABSOLUTE_PATH ${place} BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}" NORMALIZE)
endforeach()
set(vimmor_installed "$ENV{DESTDIR}${vimmor_destination}")
message(STATUS "Installing: ${vimmor_installed}")
configure_file("${vimmor_template}" "${vimmor_installed}" @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${vimmor_installed}")
unset(vimmor_template)
