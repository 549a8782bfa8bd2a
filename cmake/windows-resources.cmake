# Windows programs as they ship: a version resource from the project's one
# version, an application manifest, no debug sections in a release build, and
# no link time in the file, so that one commit always links the same bytes.

file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE VIMMOR_COPYRIGHT REGEX "^Copyright" LIMIT_COUNT 1)

# Gives target (an executable of the same name) its resources; description
# is what Explorer and Task Manager show for it. UTF8_CODE_PAGE makes the
# program's 8-bit texts UTF-8 whatever the system's code page (Windows 10
# 1903 and later): its arguments, and the names the C runtime's functions open.
function(vimmor_windows_program target description)
  cmake_parse_arguments(PARSE_ARGV 2 option "UTF8_CODE_PAGE" "" "")
  set(VIMMOR_PROGRAM ${target})
  set(VIMMOR_DESCRIPTION "${description}")
  set(VIMMOR_CODE_PAGE "")
  if(option_UTF8_CODE_PAGE)
    set(VIMMOR_CODE_PAGE
        "\n      <activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8</activeCodePage>")
  endif()
  set(manifest ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
  set(VIMMOR_MANIFEST ${manifest})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/program.manifest.in ${manifest} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/program.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc @ONLY)
  # windres reads the manifest itself, which no scan of the .rc finds.
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}.rc PROPERTIES OBJECT_DEPENDS ${manifest})
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  target_link_options(${target} PRIVATE -Wl,--no-insert-timestamp $<$<CONFIG:Release,MinSizeRel>:-s>)
endfunction()
