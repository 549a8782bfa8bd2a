# Files that name installed places (the manual pages, the installed demo's
# VIMMOR.CFG) are configured when they are installed, with that install's
# prefix: `cmake --install build --prefix DIR` may name another one than the
# build was configured with.
#
#   vimmor_install_configured(TEMPLATE DESTINATION [VARIABLES name...])
#
# DESTINATION is relative to the prefix. In the template,
# @CMAKE_INSTALL_FULL_BINDIR@ and @VIMMOR_DEMO_DIR@ are the full paths of the
# install; the VARIABLES keep the values they have here.
if(NOT DEFINED vimmor_template)
  # Where the demo goes, under the prefix.
  set(VIMMOR_DEMO_DESTINATION ${CMAKE_INSTALL_DATADIR}/vimmor/demo)
  function(vimmor_install_configured template destination)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "VARIABLES")
    set(code "set(vimmor_template [=====[${template}]=====])\n")
    string(APPEND code "set(vimmor_destination [=====[${destination}]=====])\n")
    string(APPEND code "set(CMAKE_INSTALL_FULL_BINDIR [=====[${CMAKE_INSTALL_BINDIR}]=====])\n")
    string(APPEND code "set(VIMMOR_DEMO_DIR [=====[${VIMMOR_DEMO_DESTINATION}]=====])\n")
    foreach(variable IN LISTS arg_VARIABLES)
      string(APPEND code "set(${variable} [=====[${${variable}}]=====])\n")
    endforeach()
    install(CODE "${code}include([=====[${CMAKE_CURRENT_FUNCTION_LIST_FILE}]=====])")
  endfunction()
  return()
endif()

# From here on, run by cmake --install.
foreach(place CMAKE_INSTALL_FULL_BINDIR VIMMOR_DEMO_DIR vimmor_destination)
  cmake_path(ABSOLUTE_PATH ${place} BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}" NORMALIZE)
endforeach()
set(vimmor_installed "$ENV{DESTDIR}${vimmor_destination}")
message(STATUS "Installing: ${vimmor_installed}")
configure_file("${vimmor_template}" "${vimmor_installed}" @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${vimmor_installed}")
unset(vimmor_template)
