// The command line through the real binary: switches in, exact output and status out.
#include "support/vimmor_fixture.h"

namespace {

struct switch_case {
    const char* name;
    std::vector<std::string> args;
    bool usage;
};

class Switches : public testing::TestWithParam<switch_case> {};

TEST_P(Switches, OutputAndStatus)
{
    // A directory with an empty configuration, so the play modes have nothing to play.
    temp_dir dir;
    dir.write("VIMMOR.CFG", "");
    run_options options;
    options.cwd = dir.path();
    const run_result r = run_vimmor(GetParam().args, options);
    if (GetParam().usage) {
        EXPECT_EQ(r.out, USAGE);
        EXPECT_EQ(r.status, 1);
    } else {
        EXPECT_TRUE(is_banner(r.out)) << r.out;
        EXPECT_EQ(r.status, 0);
    }
    // -r plays the empty song 1 with the player of an empty path, which is
    // not there; -l has nothing to play.
    const bool launches = !GetParam().usage && (GetParam().args[0][1] | 0x20) == 'r';
    EXPECT_EQ(r.err, launches ? "vimmor: no vplay, vplay.COM or vplay.EXE in the current directory\n" : "");
}

INSTANTIATE_TEST_SUITE_P(Args, Switches,
                         testing::Values(switch_case{"none", {}, true}, switch_case{"unknown_letter", {"-x"}, true},
                                         switch_case{"no_dash", {"c"}, true}, switch_case{"slash", {"/c"}, true},
                                         switch_case{"lone_dash", {"-"}, true}, switch_case{"two_dashes", {"--"}, true},
                                         switch_case{"empty_argument", {""}, true},
                                         switch_case{"random", {"-r"}, false}, switch_case{"list", {"-l"}, false},
                                         switch_case{"random_upper", {"-R"}, false},
                                         switch_case{"list_upper", {"-L"}, false},
                                         switch_case{"random_extra_letter", {"-rx"}, false},
                                         switch_case{"list_then_more_args", {"-l", "more", "args"}, false},
                                         switch_case{"random_then_more_args", {"-r", "more", "args"}, false}),
                         by_name());

TEST(SwitchesConfigure, UpperAndExtraLetterRunTheDialogue)
{
    for (const char* arg : {"-c", "-C", "-cx"}) {
        temp_dir dir;
        run_options options;
        options.cwd = dir.path();
        options.input = "\r\r\r\r\r\ry";
        const run_result r = run_vimmor({arg}, options);
        EXPECT_EQ(r.status, 0) << arg;
        EXPECT_NE(r.out.find("\n\nConfiguration finished!\n\n"), std::string::npos) << arg;
        EXPECT_EQ(dir.read("VIMMOR.CFG"), "\n\n\n\n\n") << arg;
    }
}

struct locale_use_case {
    const char* name;
    std::vector<std::string> args;
    bool reads_locale;
};

class LocaleUse : public testing::TestWithParam<locale_use_case> {};

// The locale is loaded for the dialogue's glyphs and keys alone: it would
// cost a play run or the usage text more than the rest of its start.
TEST_P(LocaleUse, OnlyWhereATextNeedsIt)
{
    NOT_UNDER_WINE("the POSIX console's locale");
    NEED(STRACE);
    temp_dir dir;
    dir.write("VIMMOR.CFG", "");
    run_options options;
    options.cwd = dir.path();
    options.env = {{"LC_ALL", "C.UTF-8"}};
    options.input = "\r\r\r\r\r\ry";
    std::vector<std::string> args = {"-qq", "-e", "trace=open,openat", "-o", dir.file("trace"), VIMMOR};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    ASSERT_NE(run(STRACE.programs[0], args, options).status, -1);
    const std::string trace = dir.read("trace");
    EXPECT_EQ(trace.find("/usr/lib/locale/") != std::string::npos, GetParam().reads_locale) << trace;
}

INSTANTIATE_TEST_SUITE_P(Runs, LocaleUse,
                         testing::Values(locale_use_case{"usage", {"-x"}, false},
                                         locale_use_case{"list", {"-l"}, false},
                                         locale_use_case{"random", {"-r"}, false},
                                         locale_use_case{"dialogue", {"-c"}, true}),
                         by_name());

} // namespace
