# Windows programs as they ship: a version resource from the project's one
# version, an application manifest, no debug sections in a release build, and
# no link time in the file, so that one commit always links the same bytes.

file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE VIMMOR_COPYRIGHT REGEX "^Copyright" LIMIT_COUNT 1)

# Gives target (an executable of the same name) its resources; description
# is what Explorer and Task Manager show for it.
function(vimmor_windows_program target description)
  set(VIMMOR_PROGRAM ${target})
  set(VIMMOR_DESCRIPTION "${description}")
  set(manifest ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
  set(VIMMOR_MANIFEST ${manifest})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/program.manifest.in ${manifest} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/program.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc @ONLY)
  # windres reads the manifest itself, which no scan of the .rc finds.
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}.rc PROPERTIES OBJECT_DEPENDS ${manifest})
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  target_link_options(${target} PRIVATE -Wl,--no-insert-timestamp $<$<CONFIG:Release,MinSizeRel>:-s>)
endfunction()
