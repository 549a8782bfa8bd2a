# Building real-mode MS-DOS .COM programs with Debian's own g++: 16-bit code
# (-m16), no C library, linked by src/platform/dos/com.ld into a flat image
# that starts at 0x100.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_ASM_COMPILER gcc)
# Nothing links without the program's own start-up and link script.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(VIMMOR_DOS ON)

# A read of address 0 (the PSP) must stay a read; the stack stays 4-byte
# aligned, as real mode pushes no more; 64-bit division is the runtime's own.
set(flags "-m16 -march=i386 -ffreestanding -fno-pie -fno-asynchronous-unwind-tables -fno-stack-protector")
string(APPEND flags " -fno-delete-null-pointer-checks -mpreferred-stack-boundary=2")
# Each function its own section, so that the link keeps only what is called.
string(APPEND flags " -ffunction-sections -fdata-sections")
# Arrays aligned as the ABI asks, not padded to 32 bytes for vector loads.
string(APPEND flags " -malign-data=abi -mregparm=3")
# <cstdint> reaches glibc's <features.h>: what it asks for is given empty.
string(APPEND flags " -isystem ${CMAKE_CURRENT_LIST_DIR}/../src/platform/dos/freestanding")
set(CMAKE_C_FLAGS_INIT "${flags}")
set(CMAKE_CXX_FLAGS_INIT "${flags} -fno-threadsafe-statics")
set(CMAKE_ASM_FLAGS_INIT "-m16")
# Every build type is small: the whole program shares one 64 KB segment. (A
# cache entry, as the compiler's defaults would otherwise follow these.)
foreach(type RELEASE RELWITHDEBINFO MINSIZEREL)
  set(CMAKE_C_FLAGS_${type} "-Os" CACHE STRING "")
  set(CMAKE_CXX_FLAGS_${type} "-Os" CACHE STRING "")
endforeach()
set(CMAKE_C_FLAGS_DEBUG "-Os -g" CACHE STRING "")
set(CMAKE_CXX_FLAGS_DEBUG "-Os -g" CACHE STRING "")
