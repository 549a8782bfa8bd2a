// The documents hold true: the README's first steps, run as written with the
// fake player, play what the README says; the manual pages render cleanly.
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "support/docs.h"
#include "support/vimmor_fixture.h"

namespace {

using strings = std::vector<std::string>;
using docs::keys_answered;
using docs::lines_of;
using docs::replaced;
using docs::step;

// Output as the README shows it: each line without the blanks at its end.
std::string as_shown(const std::string& text)
{
    std::string out;
    for (std::string line : lines_of(text)) {
        line.erase(line.find_last_not_of(' ') + 1);
        out += line + "\n";
    }
    return out;
}

// The README's first console block, as the commands typed and what each showed.
std::vector<step> first_walk_through()
{
    for (const docs::block& b : docs::readme_blocks(read_file(README_FILE)))
        if (b.kind == "console")
            return docs::transcript(b.lines);
    return {};
}

// The clip names that a comment such as "plays a.voc and b.voc" gives.
strings clips_named(const std::string& comment)
{
    static const std::regex clip(R"([A-Za-z0-9_-]+\.voc)");
    strings names;
    for (std::sregex_iterator i(comment.begin(), comment.end(), clip), end; i != end; ++i)
        names.push_back(i->str());
    return names;
}

std::string base_name(const std::string& path)
{
    return path.substr(path.find_last_of('/') + 1);
}

// The walk-through is for the package: its player and demo stand in a
// scratch directory, the player being the fake one.
class Readme : public player_fixture {
protected:
    std::string bin = dir.mkdir("bin");
    std::string demo = dir.mkdir("demo");
    std::string demo_sb = dir.mkdir("demo/sb");
    std::string cwd;

    void SetUp() override
    {
        install_player("bin");
        for (const char* clip : {"chime-c.voc", "chime-e.voc", "chime-g.voc", "chime-hi.voc", "bell.voc"})
            dir.copy_in(std::string(DEMO_CLIPS) + "/" + clip, std::string("demo/sb/") + clip, 0644);
    }

    std::string here(const std::string& text) const
    {
        return replaced(replaced(text, "/usr/bin/", bin + "/"), "/usr/share/vimmor/demo/", demo + "/");
    }

    void check_plays(const step& s, size_t runs_before) const
    {
        const strings named = clips_named(s.comment);
        ASSERT_FALSE(named.empty()) << "the README does not say what \"" << s.command << "\" plays";
        const std::vector<player_run> all = runs();
        strings played;
        for (size_t i = runs_before; i < all.size(); ++i) {
            EXPECT_EQ(all[i].cwd, bin) << "the player runs in its own directory";
            EXPECT_TRUE(all[i].song_exists) << all[i].args.back();
            played.push_back(base_name(all[i].args.back()));
        }
        if (s.comment.find("one of") != std::string::npos) {
            ASSERT_EQ(played.size(), 1u) << s.command;
            EXPECT_TRUE(std::set<std::string>(named.begin(), named.end()).count(played[0])) << played[0];
        } else {
            EXPECT_EQ(played, named) << s.command;
        }
    }
};

TEST_F(Readme, FirstStepsPlayWhatTheyPromise)
{
    const std::vector<step> steps = first_walk_through();
    ASSERT_FALSE(steps.empty()) << "README.md has no console block";
    static const std::regex new_dir(R"(^mkdir -p ~/(\S+) && cd ~/\1$)");
    static const std::regex vimmor_run(R"(^vimmor( -[a-z]+)$)");
    std::smatch m;
    size_t plays = 0;
    for (const step& s : steps) {
        SCOPED_TRACE(s.command);
        if (std::regex_match(s.command, m, new_dir)) {
            cwd = dir.mkdir(m[1].str());
            continue;
        }
        ASSERT_TRUE(std::regex_match(s.command, m, vimmor_run)) << "a command this test cannot run";
        ASSERT_FALSE(cwd.empty()) << "the walk-through runs vimmor before it makes its own directory";
        std::string shown;
        for (const std::string& line : s.shown)
            shown += here(line) + "\n";
        const size_t runs_before = runs().size();
        run_options options;
        options.cwd = cwd;
        options.input = here(keys_answered(s.shown));
        options.env = {{"FAKE_VPLAY_LOG", log}};
        const std::string option = m[1].str().substr(1);
        const run_result r = run_vimmor({option}, options);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(as_shown(r.out), shown);
        if (option == "-l" || option == "-r") {
            check_plays(s, runs_before);
            ++plays;
        }
    }
    EXPECT_EQ(plays, 2u) << "the first steps play the list, then one song at random";
}

// `cmake --install build --prefix DIR`, as the README has it, under a prefix
// longer than a line of VIMMOR.CFG: each file is installed once, and the
// installed demo plays every clip with the installed player.
TEST(Install, TheDemoPlaysUnderALongPrefix)
{
#ifndef WITH_VPLAY
    GTEST_SKIP() << "built without vplay";
#else
    NEED(SOX);
    // A sound file's length, as sox reads it.
    const auto seconds_of = [](const std::string& path) {
        const std::string stat = run("/usr/bin/sox", {path, "-n", "stat"}).err;
        const size_t at = stat.find("Length (seconds):");
        return at == std::string::npos ? -1 : std::stod(stat.substr(at + 17));
    };
    const temp_dir root;
    const std::string prefix = root.mkdir(std::string(90, 'p'));
    const run_result install = run(CMAKE_COMMAND, {"--install", BUILD_DIR, "--prefix", prefix});
    ASSERT_EQ(install.status, 0) << install.err;
    std::set<std::string> installed;
    for (const std::string& line : lines_of(install.out))
        if (line.rfind("-- Installing: ", 0) == 0) {
            EXPECT_TRUE(installed.insert(line).second) << "installed twice: " << line;
        }
    run_options options;
    options.cwd = prefix + "/share/vimmor/demo";
    options.env = {{"AUDIODRIVER", "wav"}, {"AUDIODEV", "+" + root.file("list.wav")}};
    const run_result r = run(prefix + "/bin/vimmor", {"-l"}, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    double clips = 0;
    for (const char* clip : {"chime-c.voc", "chime-e.voc", "chime-g.voc", "chime-hi.voc", "bell.voc"})
        clips += seconds_of(std::string(DEMO_CLIPS) + "/" + clip);
    ASSERT_TRUE(root.exists("list.wav")) << r.err;
    EXPECT_NEAR(seconds_of(root.file("list.wav")), clips, 0.01);
#endif
}

// The scripts build in build/NAME: never where a folder of the project
// builds inside a user's own `-B build`.
TEST(Install, ScriptBuildsStayOutOfAUsersBuild)
{
    static const std::regex build_dir(R"(-B "?build/([A-Za-z0-9_.-]+))");
    size_t seen = 0;
    for (const char* script : {"demo", "fuzz", "lint", "build-windows", "package-windows", "test"}) {
        const std::string text = read_file(std::string(SOURCE_DIR) + "/scripts/" + script);
        for (std::sregex_iterator i(text.begin(), text.end(), build_dir), end; i != end; ++i, ++seen)
            EXPECT_FALSE(std::ifstream(std::string(SOURCE_DIR) + "/" + (*i)[1].str() + "/CMakeLists.txt").good())
                << script << " builds in build/" << (*i)[1];
    }
    EXPECT_GT(seen, 3u);
}

// The tools a reader's manual program or a packager uses on the pages.
const need MANDOC = {"mandoc", {"/usr/bin/mandoc"}};
const need MAN_DB = {"man-db", {"/usr/bin/lexgrog"}};
const need GROFF = {"groff-base", {"/usr/bin/groff"}};

// A tool found along PATH, as a reader's shell finds it.
run_result run_tool(const std::string& name, strings args)
{
    args.insert(args.begin(), name);
    return run("/usr/bin/env", args);
}

class ManualPages : public testing::Test {
protected:
    void SetUp() override { NEED(MANDOC, MAN_DB, GROFF); }

    // A page as plain text, its lines long enough that no entry wraps.
    static std::string rendered(const std::string& page)
    {
        return run_tool("groff", {"-man", "-rLL=200n", "-Tascii", "-P-cbou", page}).out;
    }
};

TEST_F(ManualPages, RenderWithoutWarnings)
{
    for (const char* name : {"vimmor", "vplay"}) {
        const std::string page = std::string(MAN_DIR) + "/" + name + ".1";
        SCOPED_TRACE(page);
        const run_result lint = run_tool("mandoc", {"-Tlint", page});
        EXPECT_EQ(lint.status, 0);
        EXPECT_EQ(lint.out + lint.err, "");
        const run_result groff = run_tool("groff", {"-man", "-ww", "-z", page});
        EXPECT_EQ(groff.status, 0);
        EXPECT_EQ(groff.err, "");
        const run_result whatis = run_tool("lexgrog", {page});
        EXPECT_EQ(whatis.status, 0) << whatis.err;
        EXPECT_NE(whatis.out.find(std::string("\"") + name + " - "), std::string::npos) << whatis.out;

        const std::string text = rendered(page);
        for (const char* section : {"EXIT STATUS", "ENVIRONMENT", "FILES", "EXAMPLES", "REPORTING BUGS"})
            EXPECT_NE(text.find(std::string("\n") + section + "\n"), std::string::npos) << section;
    }
    EXPECT_NE(rendered(std::string(MAN_DIR) + "/vplay.1").find("\nNO SOUND?\n"), std::string::npos);
}

TEST_F(ManualPages, VimmorListsTheReadmeKeys)
{
    const std::string text = rendered(std::string(MAN_DIR) + "/vimmor.1");
    static const std::regex row(R"(^\| ([^|]+) \| (.+) \|$)");
    std::smatch m;
    size_t keys = 0;
    bool in_table = false;
    for (const std::string& line : lines_of(read_file(README_FILE))) {
        if (line == "| key | effect |") {
            in_table = true;
            continue;
        }
        if (in_table && line.rfind('|', 0) != 0)
            break;
        if (!in_table || line.rfind("|-", 0) == 0)
            continue;
        ASSERT_TRUE(std::regex_match(line, m, row)) << line;
        // Code spans are bold on the page, so plain text here. A tag stands
        // on its own line, or before its text when it is short.
        const std::string tag = "\n       " + replaced(m[1].str(), "`", "");
        EXPECT_TRUE(text.find(tag + "\n") != std::string::npos || text.find(tag + "  ") != std::string::npos) << m[1];
        EXPECT_NE(text.find(replaced(m[2].str(), "`", "")), std::string::npos) << m[2];
        ++keys;
    }
    EXPECT_GT(keys, 0u) << "README.md has no key table";
}

} // namespace
