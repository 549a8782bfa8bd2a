// vplay's command line: which arguments are options and where the files start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line.h"
#include "support/key_script.h"

namespace {

#ifdef _WIN32
// Only the reading of "/?" depends on the platform, so the table's last case takes its action from
// this constant and its first_file follows from it.
constexpr action SLASH_QUESTION = action::help;
#else
constexpr action SLASH_QUESTION = action::unknown_option;
#endif

struct line_case {
    const char* name;
    std::vector<std::string> args; // after the program's name
    action what;
    bool quiet;
    // Where playing starts. It equals argc when nothing is left to play, as with "/q" alone, and
    // points at the offending argument for an unknown option.
    int first_file; // an index into argv, the program's name being 0
};

class VplayCommandLine : public testing::TestWithParam<line_case> {};

TEST_P(VplayCommandLine, ReadsOptionsThenFiles)
{
    const line_case& c = GetParam();
    std::vector<const char*> argv = {"vplay"};
    for (const std::string& arg : c.args)
        argv.push_back(arg.c_str());
    // Counted before the null is added, so that argv[argc] is null as it is for main and the null
    // is not taken for an argument.
    const int argc = static_cast<int>(argv.size());
    argv.push_back(nullptr);

    const command_line got = read_command_line(argc, argv.data());
    EXPECT_EQ(got.what, c.what);
    EXPECT_EQ(got.quiet, c.quiet);
    EXPECT_EQ(got.first_file, c.first_file);
}

// Options end at the first file, at "--" or after a leading quiet switch, so "/q" followed by "-h"
// plays a file of that name. After the switch a "--" is skipped only when something follows it:
// "/q -- a.voc" starts at 3, but "/q --" starts at 2 and plays "--" itself. Without the switch a
// lone "--" leaves no file, which is no_file, while "/q" alone still counts as play. A slash word
// counts as the switch only when it matches whole, so "/qq" is a file.
INSTANTIATE_TEST_SUITE_P(
    Lines, VplayCommandLine,
    testing::Values(line_case{"nothing", {}, action::no_file, false, 1},
                    line_case{"one_file", {"a.voc"}, action::play, false, 1},
                    line_case{"files", {"a.voc", "b.wav"}, action::play, false, 1},
                    line_case{"standard_input", {"-"}, action::play, false, 1},
                    // VIMMOR's call for a blank song: nothing to play, no fault.
                    line_case{"quiet_alone", {"/q"}, action::play, true, 2},
                    line_case{"quiet_then_dash_file", {"/q", "-loud.voc"}, action::play, true, 2},
                    line_case{"quiet_any_case_and_dash", {"-Q", "a.voc"}, action::play, true, 2},
                    line_case{"quiet_then_help_is_a_file", {"/q", "-h"}, action::play, true, 2},
                    line_case{"quiet_dashdash_files", {"/q", "--", "a.voc"}, action::play, true, 3},
                    line_case{"quiet_dashdash_alone_plays_it", {"/q", "--"}, action::play, true, 2},
                    line_case{"dashdash_then_option_like_file", {"--", "-h"}, action::play, false, 2},
                    line_case{"dashdash_alone", {"--"}, action::no_file, false, 2},
                    line_case{"longer_slash_word_is_a_file", {"/qq"}, action::play, false, 1},
                    line_case{"help", {"-h", "a.voc"}, action::help, false, 3},
                    line_case{"long_help", {"--help"}, action::help, false, 2},
                    line_case{"version", {"--version"}, action::version, false, 2},
                    line_case{"option_after_a_file_is_a_file", {"a.voc", "--version"}, action::play, false, 1},
                    line_case{"unknown_option_named", {"-x", "a.voc"}, action::unknown_option, false, 1},
                    line_case{"unknown_after_quiet_is_a_file", {"/q", "-x"}, action::play, true, 2},
                    line_case{"slash_question", {"/?"}, SLASH_QUESTION, false, SLASH_QUESTION == action::help ? 2 : 1}),
    by_name());

} // namespace
