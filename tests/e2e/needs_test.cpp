// A test whose tool is missing: skipped with the package to install, or
// failed under CI=true, where nothing may pass by being skipped.
#include <gtest/gtest-spi.h>

#include <cstdlib>
#include <string>

#include "support/needs.h"
#include "support/wine.h"

namespace {

const need ABSENT = {"no-such-package", {"/nonexistent/tool"}};
// The interpreter's path and the module are separate conditions: with python3 installed, the
// module alone is reported as missing.
const need ABSENT_MODULE = {"python3-no-such-module", {"/usr/bin/python3"}, "no_such_module"};
const need PRESENT = {"coreutils", {"/bin/sh"}};

TEST(Needs, OneLineNamesWhatIsMissingAndItsPackages)
{
    NOT_UNDER_WINE(TEST_HELPERS);
    EXPECT_EQ(missing({PRESENT}), "");
    EXPECT_EQ(missing({PRESENT, ABSENT}),
              "missing /nonexistent/tool; to run this test: apt-get install no-such-package");
    // Two needs still make one line: the missing things are joined by commas, the packages by
    // blanks, ready to paste after apt-get install.
    EXPECT_EQ(missing({ABSENT, ABSENT_MODULE}), "missing /nonexistent/tool, python3's module no_such_module; "
                                                "to run this test: apt-get install no-such-package "
                                                "python3-no-such-module");
}

// A void function of its own, because a skip or a fatal failure returns from the function it
// stands in. Should NEED fall through, the extra failure makes two results, and the check for
// exactly one catches it.
void needs_the_absent_tool()
{
    NEED(ABSENT);
    ADD_FAILURE() << "went on without the tool";
}

struct report {
    int count = 0;
    testing::TestPartResult::Type type = testing::TestPartResult::kSuccess;
    std::string message;
};

// What NEED reports, with CI set to `ci` (or unset when null).
report reported_with_ci(const char* ci)
{
    const char* before = std::getenv("CI");
    // Copied before CI is changed, since setenv and unsetenv may invalidate what getenv returned.
    // Afterwards the old pointer is only compared with null, which tells an unset CI from an empty
    // one.
    const std::string saved = before != nullptr ? before : "";
    if (ci != nullptr)
        setenv("CI", ci, 1);
    else
        unsetenv("CI");
    testing::TestPartResultArray results;
    {
        // While this object lives, results land in the array and not in the running test. The
        // block ends its life before anything else is checked.
        const testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        needs_the_absent_tool();
    }
    if (before != nullptr)
        setenv("CI", saved.c_str(), 1);
    else
        unsetenv("CI");
    report r;
    r.count = results.size();
    if (r.count > 0) {
        r.type = results.GetTestPartResult(0).type();
        r.message = results.GetTestPartResult(0).message();
    }
    return r;
}

TEST(Needs, SkipsWithoutCiAndFailsUnderIt)
{
    NOT_UNDER_WINE(TEST_HELPERS);
    // "false" stands beside the unset case to show that the value of CI counts, not its mere
    // presence.
    struct {
        const char* ci;
        testing::TestPartResult::Type reported;
    } cases[] = {{nullptr, testing::TestPartResult::kSkip},
                 {"false", testing::TestPartResult::kSkip},
                 {"true", testing::TestPartResult::kFatalFailure}};
    for (const auto& c : cases) {
        const report r = reported_with_ci(c.ci);
        const char* label = c.ci != nullptr ? c.ci : "unset";
        ASSERT_EQ(r.count, 1) << label;
        EXPECT_EQ(r.type, c.reported) << label;
        EXPECT_NE(r.message.find("apt-get install no-such-package"), std::string::npos) << label << ": " << r.message;
    }
}

} // namespace
