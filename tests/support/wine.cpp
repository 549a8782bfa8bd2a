// Paths between this system and the Windows program under wine.
#include "support/wine.h"

#include <cstdlib>
#include <filesystem>

#include "support/process.h"

namespace fs = std::filesystem;

namespace {

std::string prefix()
{
    // WINEPREFIX wins when it is set; otherwise wine's default directory under HOME is used.
    const char* p = std::getenv("WINEPREFIX");
    return p != nullptr ? p : std::string(std::getenv("HOME")) + "/.wine";
}

std::string with_separator(std::string s, char from, char to)
{
    for (char& c : s)
        if (c == from)
            c = to;
    return s;
}

} // namespace

std::string wine_drive_c()
{
    // Links are resolved here as in host_path, because the two results are compared as plain text
    // there.
    return fs::weakly_canonical(prefix() + "/drive_c").string();
}

std::string host_path(const std::string& unix_path)
{
    if (!ON_WINE)
        return unix_path;
    const std::string full = fs::weakly_canonical(unix_path).string();
    const std::string c = wine_drive_c();
    // The character after the match must be a slash or the end, so that a neighbour such as
    // drive_c2 does not count as drive C. The drive's own directory becomes "C:\".
    if (full.rfind(c, 0) == 0 && (full.size() == c.size() || full[c.size()] == '/'))
        return "C:" + with_separator(full.size() == c.size() ? "/" : full.substr(c.size()), '/', '\\');
    return "Z:" + with_separator(full, '/', '\\');
}

std::string unix_path(const std::string& host_path)
{
    if (!ON_WINE || host_path.size() < 2 || host_path[1] != ':')
        return host_path;
    const char drive = static_cast<char>(std::tolower(static_cast<unsigned char>(host_path[0])));
    const std::string rest = with_separator(host_path.substr(2), '\\', '/');
    // The drive's entry under dosdevices is a link; resolving it turns "C:\a" into the path of "a"
    // below the directory it points to. The letter is lowered first to match the entry's name.
    const std::string device = prefix() + "/dosdevices/" + drive + ":";
    std::string full = fs::weakly_canonical(device + rest).string();
    // "C:\" would otherwise end in a slash and differ from the same directory named without one; a
    // lone "/" stays.
    if (full.size() > 1 && full.back() == '/')
        full.pop_back();
    return full;
}

std::pair<std::string, std::string> search_path_env(const std::string& unix_dir)
{
    // wine takes its search path from the registry and puts WINEPATH first.
    if (ON_WINE)
        return {"WINEPATH", host_path(unix_dir)};
    return {"PATH", unix_dir + ":/usr/bin:/bin"};
}

std::string unpack_windows_zip(const std::string& into)
{
    if (WINDOWS_ZIP == nullptr || run("/usr/bin/python3", {"-m", "zipfile", "-e", WINDOWS_ZIP, into}).status != 0)
        return "";
    std::vector<fs::path> held;
    for (const auto& entry : fs::directory_iterator(into))
        held.push_back(entry.path());
    // Every entry counts, so the directory must be empty beforehand: a stray file beside the
    // folder gives "".
    return held.size() == 1 && fs::is_directory(held[0]) ? held[0].string() : "";
}
