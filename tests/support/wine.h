// The Windows build under wine: which build, how a program is run, and how
// paths look from either side. VIMMOR_WINE_BUILD names the Windows build
// directory; without it the tests run this build's programs.
#pragma once

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

inline const char* const WINE_BUILD_DIR = std::getenv("VIMMOR_WINE_BUILD");
inline const bool ON_WINE = WINE_BUILD_DIR != nullptr;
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
