# Checks that objects built freestanding call nothing outside themselves but
# what a freestanding compiler may call on its own, and what the DOS
# runtime (src/platform/dos/runtime.cpp) gives it: memcpy, memmove, memset,
# and 64-bit division for 16-bit code.
#   cmake -DNM=nm "-DOBJECTS=a.o|b.o" -P freestanding_check.cmake
string(REPLACE "|" ";" objects "${OBJECTS}")
if(NOT objects)
  message(FATAL_ERROR "no objects to check")
endif()
execute_process(COMMAND ${NM} --defined-only --format=just-symbols ${objects}
                OUTPUT_VARIABLE defined RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} could not read the objects")
endif()
execute_process(COMMAND ${NM} --undefined-only --format=just-symbols ${objects}
                OUTPUT_VARIABLE undefined RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} could not read the objects")
endif()
string(REGEX REPLACE "[\r\n]+" ";" defined "${defined}")
string(REGEX REPLACE "[\r\n]+" ";" undefined "${undefined}")
list(REMOVE_DUPLICATES undefined)
list(REMOVE_ITEM undefined "" memcpy memmove memset __udivdi3 __divdi3 ${defined})
if(undefined)
  message(FATAL_ERROR "the freestanding objects call what a freestanding build lacks: ${undefined}")
endif()
list(LENGTH objects count)
message(STATUS "${count} objects call nothing a freestanding build lacks")
