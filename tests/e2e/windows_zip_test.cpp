// The download for Windows as a user gets it: the programs, the demo and the
// texts it holds, the texts with Windows line ends, and both programs as they
// ship: no debug sections, no link time, their version and their manifest.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/vimmor_fixture.h"

namespace fs = std::filesystem;

namespace {

// Checks the unpacked Windows download from the outside, reading its files as bytes and running
// neither program. The fixture unpacks a copy for each test and keeps its top directory, from
// which the tests build their paths. One test compares the file list and the texts with the source
// tree; the other runs once for each program, reading its header directly and its sections and
// resources through the mingw binutils.
const std::string SOURCE = std::string(DEMO_DIR) + "/..";
const std::string VERSION = VIMMOR_VERSION;
const std::string OBJDUMP = "/usr/bin/x86_64-w64-mingw32-objdump";
const std::string WINDRES = "/usr/bin/x86_64-w64-mingw32-windres";

// Binary mode keeps line ends as they are stored, which the CR LF comparison relies on. A file
// that cannot be opened reads as an empty string, not as an error.
std::string contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class WindowsZip : public testing::Test {
protected:
    temp_dir dir;
    std::string top;

    void SetUp() override
    {
        // Skipping or a failed assertion here returns from SetUp, and googletest then leaves the
        // test body out, so the tests can rely on a filled top.
        if (WINDOWS_ZIP == nullptr)
            GTEST_SKIP() << "needs the Windows download (VIMMOR_WINDOWS_ZIP, made by scripts/package-windows)";
        top = unpack_windows_zip(dir.path());
        ASSERT_NE(top, "") << WINDOWS_ZIP;
    }

    std::string read(const std::string& name) const { return contents(top + "/" + name); }
};

TEST_F(WindowsZip, HoldsTheProgramsTheDemoAndTheTexts)
{
    EXPECT_EQ(fs::path(top).filename(), "vimmor-" + VERSION + "-windows-x64");
    std::vector<std::string> held;
    // Directories themselves are left out, so an empty one goes unnoticed. The iteration order is
    // unspecified, hence the sort before comparing.
    for (const auto& entry : fs::recursive_directory_iterator(top))
        if (entry.is_regular_file())
            held.push_back(fs::relative(entry.path(), top).string());
    std::sort(held.begin(), held.end());

    // The demo's configuration, its player's directory written as on Windows.
    const std::string demo = contents(SOURCE + "/demo/VIMMOR.CFG");
    std::string config = demo;
    // Only the first line changes: "sb/" becomes "sb\", while the song lines and the line feeds
    // must match the demo's byte for byte.
    std::replace(config.begin(), config.begin() + static_cast<long>(config.find('\n')), '/', '\\');
    EXPECT_EQ(read("VIMMOR.CFG"), config);
    EXPECT_EQ(config.rfind("sb\\", 0), 0u) << config;

    std::vector<std::string> expected = {"LICENSE.txt", "README.txt", "VIMMOR.CFG", "sb/vplay.exe", "vimmor.exe"};
    std::istringstream lines(demo);
    std::string song;
    std::getline(lines, song); // the player
    while (std::getline(lines, song)) {
        if (song.empty())
            continue;
        // A song listed twice would be expected twice and fail the comparison, as a directory
        // holds each name once.
        expected.push_back("sb/" + song);
        // Compared inside EXPECT_TRUE so that a mismatch names the clip and does not print its
        // binary content.
        EXPECT_TRUE(read("sb/" + song) == contents(SOURCE + "/demo/sb/" + song)) << song << " is not the demo's clip";
    }
    std::sort(expected.begin(), expected.end());
    // Equality of the sorted lists catches an extra file as well as a missing one.
    EXPECT_EQ(held, expected);

    for (const auto& [text, source_name] :
         {std::pair{"README.txt", "windows/README.txt"}, std::pair{"LICENSE.txt", "LICENSE"}}) {
        EXPECT_TRUE(read(text) == crlf(contents(SOURCE + "/" + source_name)))
            << text << " is not " << source_name << " with CR LF line ends";
    }
    // It speaks of Windows: cmd's and PowerShell's forms, and no Linux tools.
    const std::string readme = read("README.txt");
    for (const char* windows : {"set AUDIODRIVER=wav", "$env:AUDIODRIVER=\"wav\"", ".\\vimmor -l", "waveOut"})
        EXPECT_NE(readme.find(windows), std::string::npos) << windows;
    for (const char* linux : {"scripts/", "apt-get", "sudo", "AUDIODRIVER=alsa", "pactl"})
        EXPECT_EQ(readme.find(linux), std::string::npos) << linux;
}

struct program_case {
    const char* name;
    const char* file;
    bool utf8_code_page; // its 8-bit texts UTF-8 whatever the system's code page
};

class WindowsZipPrograms : public WindowsZip, public testing::WithParamInterface<program_case> {};

// The PE header's link time: 4 bytes, 8 into the header that offset 0x3C points to.
uint32_t link_time(const std::string& image)
{
    // Reads a little-endian number from its highest byte down: 78 56 34 12 gives 0x12345678. The
    // cast keeps bytes from 0x80 up from turning negative, and at() throws if the image is too
    // short.
    const auto word = [&](size_t at) {
        uint32_t value = 0;
        for (int i = 3; i >= 0; --i)
            value = value << 8 | static_cast<unsigned char>(image.at(at + static_cast<size_t>(i)));
        return value;
    };
    const size_t pe = word(0x3C);
    // The explicit length keeps the two NULs, at which a plain literal would end.
    EXPECT_EQ(image.substr(pe, 4), std::string("PE\0\0", 4));
    return word(pe + 8);
}

TEST_P(WindowsZipPrograms, ShipStrippedWithVersionManifestAndNoLinkTime)
{
    NEED({"binutils-mingw-w64-x86-64", {OBJDUMP.c_str(), WINDRES.c_str()}});
    const std::string file = top + "/" + GetParam().file;
    const std::string name = fs::path(file).filename();
    EXPECT_EQ(link_time(read(GetParam().file)), 0u) << "a link time makes every build differ";

    const run_result sections = run(OBJDUMP, {"-h", file});
    // Must stop here on failure: empty output would pass the search for ".debug" below.
    ASSERT_EQ(sections.status, 0) << sections.err;
    // The prefix matches every section whose name starts this way, such as .debug_info and
    // .debug_line.
    EXPECT_EQ(sections.out.find(".debug"), std::string::npos) << sections.out;
    EXPECT_NE(sections.out.find(".rsrc"), std::string::npos) << sections.out;

    // Turns the compiled resources back into script text, so that version and manifest can be
    // searched as strings.
    const run_result resources = run(WINDRES, {"-i", file, "-O", "rc"});
    ASSERT_EQ(resources.status, 0) << resources.err;
    const std::string& rc = resources.out;
    std::string numbers; // 1.0.0 as the resource's 1, 0, 0, 0
    for (const char c : VERSION)
        numbers += c == '.' ? std::string(", ") : std::string(1, c);
    // For version 1.2.3 the first entry is "FILEVERSION 1, 2, 3, 0". FileDescription may hold any
    // text, as the entry stops at its opening quote. The quotes around asInvoker are doubled
    // because a resource script writes a quote within a string that way.
    for (const std::string& wanted : std::vector<std::string>{
             "FILEVERSION " + numbers + ", 0", "VALUE \"FileVersion\", \"" + VERSION + "\"",
             "VALUE \"ProductVersion\", \"" + VERSION + "\"", "VALUE \"ProductName\", \"VIMMOR\"",
             "VALUE \"OriginalFilename\", \"" + name + "\"", "VALUE \"FileDescription\", \"",
             // The manifest: long paths, Windows 10 and 11, never elevated.
             ">true</longPathAware>", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", "level=\"\"asInvoker\"\""})
        EXPECT_NE(rc.find(wanted), std::string::npos) << name << " lacks " << wanted << ":\n" << rc;
    // Compares both ways: the UTF-8 setting must be present in vplay and absent from vimmor.
    EXPECT_EQ(rc.find(">UTF-8</activeCodePage>") != std::string::npos, GetParam().utf8_code_page) << rc;
}

INSTANTIATE_TEST_SUITE_P(Programs, WindowsZipPrograms,
                         testing::Values(program_case{"vimmor", "vimmor.exe", false},
                                         program_case{"vplay", "sb/vplay.exe", true}),
                         by_name());

} // namespace
