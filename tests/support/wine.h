// The Windows build under wine: which build, how a program is run, and how
// paths look from either side. VIMMOR_WINE_BUILD names the Windows build
// directory; without it the tests run this build's programs.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

inline const char* const WINE_BUILD_DIR = std::getenv("VIMMOR_WINE_BUILD");
inline const bool ON_WINE = WINE_BUILD_DIR != nullptr;

// Which tests run under wine is said here and nowhere else: a test that is
// about POSIX or this build's own programs starts with NOT_UNDER_WINE, one
// about Windows alone with ONLY_UNDER_WINE, each with its reason, and is
// skipped with that reason elsewhere.
//
//   TEST_F(Save, KeepsItsMode) { NOT_UNDER_WINE("Windows has no file modes"); ... }
//
// Like GTEST_SKIP they return from the test or its SetUp, so a fixture that
// would start something for nothing (a sound server) starts it after them.
#define NOT_UNDER_WINE(why)                                                                                            \
    do {                                                                                                               \
        if (ON_WINE)                                                                                                   \
            GTEST_SKIP() << "not under wine: " << (why);                                                               \
    } while (false)
#define ONLY_UNDER_WINE(why)                                                                                           \
    do {                                                                                                               \
        if (!ON_WINE)                                                                                                  \
            GTEST_SKIP() << "under wine only: " << (why);                                                              \
    } while (false)

// The reasons given most: the tests of this build's own player and of VIMMOR
// playing it (vplay.exe has WindowsPlayer's), and of the tests' own helpers,
// would only run the same native code again.
inline const char* const OWN_VPLAY = "this build's own vplay, not the Windows build's";
inline const char* const VIMMOR_PLAYING_OWN_VPLAY = "VIMMOR playing this build's own vplay, not the Windows build's";
inline const char* const TEST_HELPERS = "the tests' own helpers, nothing of the Windows build";

inline const std::string WINE = "/usr/bin/wine";

inline std::string wine_build()
{
    return WINE_BUILD_DIR != nullptr ? WINE_BUILD_DIR : "";
}

// The download for Windows that scripts/package-windows makes, when
// VIMMOR_WINDOWS_ZIP names it.
inline const char* const WINDOWS_ZIP = std::getenv("VIMMOR_WINDOWS_ZIP");

// Unpacks that zip into a directory as Windows' Extract All would, and
// returns the one folder it holds; empty when it could not be unpacked.
std::string unpack_windows_zip(const std::string& into);

// The directory that is drive C:, under the wine prefix.
std::string wine_drive_c();

// A path as the program under test names it: under wine, C:\... inside the
// prefix's drive C and Z:\... for the rest of the file system.
std::string host_path(const std::string& unix_path);
// The other way: a path the program under test reported, as a path here.
std::string unix_path(const std::string& host_path);

// The environment that makes a directory the program's search path.
std::pair<std::string, std::string> search_path_env(const std::string& unix_dir);
