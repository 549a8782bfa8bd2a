// Every command that the README and the manual pages show, run as written,
// from where they say, one block after another as a reader goes: against this
// build installed under a prefix of its own (its places put for the ones the
// documents name), the default output a private sound server. A command that
// cannot run here is named below with the check that runs it instead, so
// that a new example is run, or said why not, but never left unchecked.
#include <memory>

#include "support/docs.h"
#include "support/sound_server.h"
#include "support/vimmor_fixture.h"

namespace {

using docs::block;
using docs::replaced;
using docs::strings;

struct elsewhere {
    const char* command; // the start of the command
    const char* why;
};

const elsewhere NOT_RUN_HERE[] = {
    {"scripts/demo", "builds as the README's user build does; Install.TheDemoPlaysUnderALongPrefix installs it"},
    {"scripts/test", "the whole check: CI runs it"},
    {"scripts/package", "scripts/test package builds the package"},
    {"sudo apt-get install ./build/package/", "scripts/test package installs the package, as root"},
    {"sudo apt-get install g++", "installs packages: scripts/deps build installs these"},
    {"cmake -S . -B build ", "scripts/test builds the same way in each stage"},
    {"cmake -S . -B build/gcc", "scripts/test windows"},
    {"cmake --build build", "scripts/test builds the same way in each stage"},
    {"sudo cmake --install build", "Install.TheDemoPlaysUnderALongPrefix installs this build"},
    {"ctest --test-dir build", "scripts/test runs the tests in each stage"},
    {"autopkgtest ", "scripts/test package runs it against the installed package, as root"},
    {"scripts/build-windows", "scripts/test windows"},
    {"scripts/build-dos", "scripts/test dos"},
    {"mkdir -p ~/dos && cd ~/dos && unzip vimmor-VERSION-dos.zip",
     "the download is made by scripts/package-dos; Dos.DownloadPlaysItsDemoUnpacked unpacks and plays it"},
    {"dosbox ", "Dos.DownloadPlaysItsDemoUnpacked runs the unpacked demo in DOSBox"},
    {"vplay [/q] FILE...", "a synopsis"},
    {"AUDIODRIVER=alsa AUDIODEV=plughw:0", "needs a sound card"},
};

const char* why_not_here(const std::string& command)
{
    for (const elsewhere& e : NOT_RUN_HERE)
        if (command.rfind(e.command, 0) == 0)
            return e.why;
    return nullptr;
}

// The places the documents name, as this install has them.
struct installed {
    std::string prefix;

    std::string here(std::string text) const
    {
        for (const char* place : {"/usr/local/share/vimmor", "/usr/share/vimmor"})
            text = replaced(text, place, prefix + "/share/vimmor");
        for (const char* place : {"/usr/local/bin/", "/usr/bin/"})
            text = replaced(text, place, prefix + "/bin/");
        return text;
    }
};

// A block as one shell script, or why it is none to run here.
std::string script_of(const block& b, const installed& install, std::string& why)
{
    std::string script = "set -e\n";
    if (b.kind == "bat" || b.kind == "powershell") {
        why = "for Windows' cmd or PowerShell, or DOS";
        return "";
    }
    if (b.kind != "sh" && b.kind != "console" && b.kind != "man") {
        why = "a listing";
        return "";
    }
    if (!b.lines.empty() && b.lines[0].rfind("#!", 0) == 0) {
        why = "a script's content";
        return "";
    }
    const bool is_transcript = b.kind == "console" || (!b.lines.empty() && b.lines[0].rfind("$ ", 0) == 0);
    if (is_transcript) {
        for (const docs::step& s : docs::transcript(b.lines)) {
            script += install.here(s.command);
            const std::string keys = docs::keys_answered(s.shown);
            script += keys.empty() ? "\n" : " <<'KEYS'\n" + install.here(keys) + "\nKEYS\n";
        }
        return script;
    }
    for (const std::string& line : b.lines) {
        if (line.empty())
            continue;
        if (const char* reason = why_not_here(line)) {
            script += "# not here (" + std::string(reason) + "): " + line + "\n";
            continue;
        }
        script += install.here(line) + "\n";
    }
    return script;
}

class DocsCommands : public testing::Test {
protected:
    std::unique_ptr<sound_server> server; // started where the test runs
    temp_dir root;
    installed install{root.mkdir("prefix")};

    void SetUp() override
    {
        NOT_UNDER_WINE("the documents' commands run this build's programs, installed");
        NEED(SOX);
        server = std::make_unique<sound_server>();
        ASSERT_SERVER_READY(*server);
        const run_result r = run(CMAKE_COMMAND, {"--install", BUILD_DIR, "--prefix", install.prefix});
        ASSERT_EQ(r.status, 0) << r.err;
    }

    // Runs a script in the home; it must end well, say no error, and be heard.
    void run_script(const std::string& script, const std::string& document)
    {
        SCOPED_TRACE(document + ":\n" + script);
        run_options options;
        options.cwd = server->dir(); // the home
        options.env = server->env();
        options.env.emplace_back("PATH", install.prefix + "/bin:/usr/bin:/bin");
        run_result r;
        server->record([&] { r = run("/bin/sh", {"-c", script}, options); });
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        for (const std::string& line : docs::lines_of(r.err))
            EXPECT_TRUE(line.rfind("vplay: ", 0) != 0 && line.rfind("vimmor: ", 0) != 0) << line;
    }

    // A document's blocks in turn, in one home: each its own script, or
    // (joined) all as one, where one example goes on from the one before.
    void run_blocks(const std::vector<block>& blocks, const std::string& document, bool joined)
    {
        std::string all;
        size_t ran = 0;
        for (const block& b : blocks) {
            std::string why;
            const std::string script = script_of(b, install, why);
            if (script.empty()) {
                EXPECT_FALSE(why.empty());
                continue;
            }
            ++ran;
            if (joined)
                all += script;
            else
                run_script(script, document);
        }
        if (joined)
            run_script(all, document);
        EXPECT_GT(ran, 0u) << document << " has no command that runs here";
    }
};

TEST_F(DocsCommands, TheReadmesRunAsWritten)
{
    run_blocks(docs::readme_blocks(read_file(README_FILE)), "README.md", false);
}

// A page's examples go on from one to the next, as a reader types them.
TEST_F(DocsCommands, TheManualPagesExamplesRunAsWritten)
{
    for (const char* page : {"vimmor.1", "vplay.1"})
        run_blocks(docs::man_examples(read_file(std::string(MAN_DIR) + "/" + page)), page, true);
}

} // namespace
