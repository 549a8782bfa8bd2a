# Checks that a program calls nothing of the C++ runtime (libstdc++), whose
# loading costs vplay's start-up a millisecond: a std::vector, a throwing
# new from the library or a guarded static brings it back unseen.
#   cmake -DNM=nm -DPROGRAM=vplay -P no_cxx_runtime_check.cmake
execute_process(COMMAND ${NM} --dynamic --undefined-only ${PROGRAM} OUTPUT_VARIABLE undefined RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${PROGRAM}")
endif()
string(REGEX MATCHALL "[^ \r\n]+@(GLIBCXX|CXXABI)_[0-9.]+" runtime "${undefined}")
if(runtime)
  message(FATAL_ERROR "${PROGRAM} calls the C++ runtime: ${runtime}")
endif()
message(STATUS "${PROGRAM} calls nothing of the C++ runtime")
