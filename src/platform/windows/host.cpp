// The host's services on Windows: the player started by its own file name in
// its directory without a shell, wide paths throughout, and the configuration
// file replaced as a whole.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <ctime>
#include <cwchar>
#include <fcntl.h>
#include <io.h>

#include "platform/host.h"
#include "platform/player_arguments.h"
#include "platform/windows/process.h"

namespace {

// The temporary file of a save in progress; an end with the console removes it too.
constexpr int TEMP_NAME_MAX = 1024;
wchar_t temp_name[TEMP_NAME_MAX];

// The program's 8-bit texts, as the system's wide ones: UTF-8 where a text is
// valid UTF-8, otherwise the ANSI code page. Typed text is ASCII either way.
bool widen(const char* text, wchar_t* out, int size)
{
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, out, size) > 0 ||
           MultiByteToWideChar(CP_ACP, 0, text, -1, out, size) > 0;
}

// Wide paths go up to the system's own limit, past MAX_PATH.
constexpr int WIDE_PATH_MAX = 32768;

// The drive letter of a drive such as "C:" in upper case, or 0 where it names
// none: selecting such a drive would change nothing.
wchar_t drive_letter(const char* drive)
{
    const char letter = drive[0] >= 'a' && drive[0] <= 'z' ? static_cast<char>(drive[0] - 'a' + 'A') : drive[0];
    if (letter < 'A' || letter > 'Z')
        return 0;
    const wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', L'\0'};
    const UINT type = GetDriveTypeW(root);
    return type != DRIVE_UNKNOWN && type != DRIVE_NO_ROOT_DIR ? root[0] : 0;
}

// The full path of the directory a player runs in: dir on the drive, taken
// from the drive's current directory when relative. False when it is none.
bool full_directory(const char* drive, const char* dir, wchar_t* full)
{
    static wchar_t given[WIDE_PATH_MAX];
    int at = 0;
    if (const wchar_t letter = drive_letter(drive); letter != 0) {
        given[at++] = letter;
        given[at++] = L':';
    }
    if (!widen(dir, given + at, WIDE_PATH_MAX - at))
        return false;
    // Windows takes either separator, but a path that starts with a slash
    // must not be taken for a Unix one (wine does): backslashes throughout.
    for (wchar_t* p = given; *p != L'\0'; ++p)
        if (*p == L'/')
            *p = L'\\';
    if (given[0] == L'\0')
        std::wcscpy(given, L".");
    const DWORD length = GetFullPathNameW(given, WIDE_PATH_MAX, full, nullptr);
    if (length == 0 || length >= WIDE_PATH_MAX)
        return false;
    const DWORD attributes = GetFileAttributesW(full);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Appends one argument as the C runtime's parser splits it back: quoted when
// it holds a blank, a tab or a quote, or is empty; a backslash is doubled
// only where a quote follows it.
bool append_argument(wchar_t* line, int& length, int size, const wchar_t* arg)
{
    auto put = [&](wchar_t c) {
        if (length + 1 >= size)
            return false;
        line[length++] = c;
        return true;
    };
    if (length > 0 && !put(L' '))
        return false;
    bool quote = arg[0] == L'\0';
    for (const wchar_t* p = arg; *p != L'\0'; ++p)
        quote = quote || *p == L' ' || *p == L'\t' || *p == L'\n' || *p == L'\v' || *p == L'"';
    if (!quote) {
        for (const wchar_t* p = arg; *p != L'\0'; ++p)
            if (!put(*p))
                return false;
        line[length] = L'\0';
        return true;
    }
    bool ok = put(L'"');
    for (const wchar_t* p = arg; ok; ++p) {
        int backslashes = 0;
        while (*p == L'\\') {
            ++backslashes;
            ++p;
        }
        // Before a quote, or the closing quote, each backslash goes twice.
        const int copies = *p == L'"' || *p == L'\0' ? backslashes * 2 : backslashes;
        for (int i = 0; i < copies && ok; ++i)
            ok = put(L'\\');
        if (*p == L'\0')
            break;
        if (*p == L'"')
            ok = ok && put(L'\\');
        ok = ok && put(*p);
    }
    ok = ok && put(L'"');
    line[length] = L'\0';
    return ok;
}

// The file a name leads to through links, so that a save replaces the
// target and keeps the link; a name that leads nowhere yet is its own.
bool resolve_links(const wchar_t* name, wchar_t* target, int size)
{
    const HANDLE file = CreateFileW(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::swprintf(target, static_cast<size_t>(size), L"%ls", name) < size;
    const DWORD length = GetFinalPathNameByHandleW(file, target, static_cast<DWORD>(size), FILE_NAME_NORMALIZED);
    CloseHandle(file);
    return length > 0 && length < static_cast<DWORD>(size);
}

// Whether the existing file could be opened for writing, as a plain create
// would open it. The read-only attribute is checked itself, as some file
// systems let an administrator open such a file.
bool writable_if_there(const wchar_t* target, DWORD& attributes)
{
    attributes = GetFileAttributesW(target);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return true;
    if ((attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0)
        return false;
    const HANDLE old = CreateFileW(target, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (old == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(old);
    return true;
}

// A new file beside the target, named after it; flags say how it is made.
HANDLE create_temp(const wchar_t* target, DWORD flags)
{
    const wchar_t* base = target;
    for (const wchar_t* p = target; *p != L'\0'; ++p)
        if (*p == L'\\' || *p == L'/')
            base = p + 1;
    const int dir_length = static_cast<int>(base - target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::swprintf(temp_name, TEMP_NAME_MAX, L"%.*ls.%ls.%lu.%d", dir_length, target, base,
                      static_cast<unsigned long>(GetCurrentProcessId()), attempt);
        // Shared for deletion, so that the console's ending can remove it while open.
        const HANDLE file =
            CreateFileW(temp_name, GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW, flags, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS)
            return file;
    }
    return INVALID_HANDLE_VALUE;
}

// The player runs in a job that ends with this program: killed, its console
// closed or Ctrl+Break, the player does not play on. Null when the job could
// not be made; the player then runs as a plain child.
HANDLE player_job()
{
    static HANDLE job = [] {
        HANDLE made = CreateJobObjectW(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (made != nullptr &&
            !SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
            CloseHandle(made);
            made = nullptr;
        }
        return made;
    }();
    return job;
}

// The file a save replaces, through any links, when it may be replaced: a
// read-only or locked configuration stays as it is, as when the file itself
// could not be opened for writing.
bool replaceable_target(const char* name, wchar_t* target, DWORD& attributes)
{
    wchar_t wide_name[MAX_PATH];
    return widen(name, wide_name, MAX_PATH) && resolve_links(wide_name, target, TEMP_NAME_MAX) &&
           writable_if_there(target, attributes);
}

} // namespace

void program_exit(int status)
{
    end_program(status);
}

launch_result run_program_in(const char* drive, const char* dir, const char* file, const char* const* args)
{
    static wchar_t directory[WIDE_PATH_MAX];
    static wchar_t application[WIDE_PATH_MAX];
    if (!full_directory(drive, dir, directory))
        return launch_result::not_found;
    // An explicit file of that directory: never a search along PATH, never an
    // extension added, never a shell.
    const size_t length = std::wcslen(directory);
    const wchar_t* separator = length > 0 && directory[length - 1] == L'\\' ? L"" : L"\\";
    wchar_t name[MAX_PATH];
    if (!widen(file, name, MAX_PATH) ||
        std::swprintf(application, WIDE_PATH_MAX, L"%ls%ls%ls", directory, separator, name) < 0)
        return launch_result::not_found;
    static player_arguments trimmed;
    trim_player_arguments(args, trimmed);
    static wchar_t line[2048];
    int line_length = 0;
    line[0] = L'\0';
    for (const char* const* arg = trimmed.list; *arg != nullptr; ++arg) {
        wchar_t wide[1024];
        if (!widen(*arg, wide, 1024) || !append_argument(line, line_length, 2048, wide))
            return launch_result::not_started;
    }

    output_flush(); // the player writes to the same screen
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // The player starts in its directory, so this program's own never
    // changes. Suspended until it is in the job, so that nothing it starts
    // escapes the job.
    if (!CreateProcessW(application, line, nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, directory, &startup,
                        &process))
        // There and refused (no program, no permission), or not there at all.
        return GetFileAttributesW(application) != INVALID_FILE_ATTRIBUTES ? launch_result::not_started
                                                                          : launch_result::not_found;
    const HANDLE job = player_job();
    if (job != nullptr)
        (void)AssignProcessToJobObject(job, process.hProcess); // refused in a job that forbids it: it plays anyway
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hProcess);
    return launch_result::ran;
}

long long clock_seconds()
{
    return static_cast<long long>(std::time(nullptr));
}

int open_for_reading(const char* name)
{
    wchar_t wide[MAX_PATH];
    return widen(name, wide, MAX_PATH) ? _wopen(wide, _O_RDONLY | _O_BINARY | _O_NOINHERIT) : -1;
}

long read_some(int file, char* buffer, long size)
{
    return _read(file, buffer, static_cast<unsigned>(size));
}

void close_file(int file)
{
    _close(file);
}

bool can_replace_file(const char* name)
{
    wchar_t target[TEMP_NAME_MAX];
    DWORD attributes = 0;
    if (!replaceable_target(name, target, attributes))
        return false;
    // The directory takes a new file if it takes one that is gone once closed.
    const HANDLE probe = create_temp(target, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE);
    if (probe == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(probe);
    return true;
}

save_result replace_file(const char* name, const char* content, int length)
{
    wchar_t target[TEMP_NAME_MAX];
    DWORD attributes = 0;
    if (!replaceable_target(name, target, attributes))
        return save_result::open_failed;

    catch_console_close();
    const HANDLE file = create_temp(target, FILE_ATTRIBUTE_NORMAL);
    if (file == INVALID_HANDLE_VALUE)
        return save_result::open_failed;
    remove_at_close(temp_name);
    bool ok = write_all(file, content, length);
    ok = FlushFileBuffers(file) != 0 && ok;
    ok = CloseHandle(file) != 0 && ok;
    // A replaced file keeps its attributes, hidden or archive for instance.
    if (ok && attributes != INVALID_FILE_ATTRIBUTES)
        SetFileAttributesW(temp_name, attributes);
    ok = ok && MoveFileExW(temp_name, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (keep_at_close() && !ok)
        DeleteFileW(temp_name);
    return ok ? save_result::saved : save_result::write_failed;
}
