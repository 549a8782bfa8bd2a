// VIMMOR.COM in DOSBox: switches and statuses, the player launch across
// drives, the dialogue from redirected keys, what the screen shows, and a
// save cut at every step. Each group of cases shares one DOSBox start.
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <set>

#include "support/dialogue_keys.h"
#include "support/dosbox.h"
#include "support/vimmor_fixture.h"

#include "config/settings.h"
#include "play/random.h"

namespace {

using strings = std::vector<std::string>;

class Dos : public testing::Test {
protected:
    void SetUp() override { NEED(DOSBOX); }
};

// What a directory of drive C: or D: holds, in DOS's upper case.
strings listing(const temp_dir& drive, const std::string& dir)
{
    strings names = drive.entries(dir);
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(Dos, SwitchesAndStatuses)
{
    dosbox_batch box;
    box.c.mkdir("SB");
    box.c.copy_in(dos_build() + "/STANDIN.COM", "SB/VPLAY.COM", 0644);
    box.c.mkdir("NONE");
    box.c.mkdir("PLAY");
    box.c.write("PLAY/VIMMOR.CFG", "C:\\SB\\VPLAY.EXE\nONE.VOC\n\n\n\n");
    struct switch_case {
        const char* dir;
        std::string args;
        int status;
        std::string out;
    };
    const std::vector<switch_case> cases = {
        {"NONE", "", 1, USAGE},    {"NONE", " -", 1, USAGE},        {"NONE", " --", 1, USAGE},
        {"NONE", " c", 1, USAGE},  {"NONE", " /c", 1, USAGE},       {"NONE", " -x", 1, USAGE},
        {"NONE", " -h", 1, USAGE}, {"NONE", " -r", 1, OPEN_ERROR},  {"NONE", " -L", 1, OPEN_ERROR},
        {"PLAY", " -l", 0, ""},    {"PLAY", " -Rx further", 0, ""},
    };
    std::vector<int> numbers;
    for (const switch_case& c : cases) {
        box.line(std::string("cd \\") + c.dir);
        numbers.push_back(box.run("C:\\VIMMOR.COM" + c.args));
    }
    ASSERT_TRUE(box.start());
    for (size_t i = 0; i < cases.size(); ++i) {
        const dos_result r = box.result(numbers[i]);
        EXPECT_EQ(r.status, cases[i].status) << "VIMMOR" << cases[i].args;
        EXPECT_EQ(r.termination, 0);
        if (cases[i].status == 0) {
            EXPECT_TRUE(r.out.rfind("\r\n VIMMOR", 0) == 0 && r.out.find("\r\n", 2) == r.out.size() - 2)
                << "the banner: " << r.out;
        } else {
            EXPECT_EQ(r.out, crlf(cases[i].out)) << "VIMMOR" << cases[i].args;
        }
    }
    EXPECT_EQ(box.plays().size(), 2u);
}

// The player on another drive, in a root, under each of its names, or
// missing; each run starts from C:\WORK with D:\MUSIC current on D:.
TEST_F(Dos, PlayerLaunchAcrossDrives)
{
    dosbox_batch box;
    const std::string standin = dos_build() + "/STANDIN.COM";
    for (const char* dir : {"SB", "P1", "P2", "P3", "EMPTY", "MUSIC"})
        box.d.mkdir(dir);
    box.d.copy_in(standin, "SB/VPLAY.COM", 0644);
    box.d.copy_in(standin, "P1/VPLAY", 0644);
    box.d.copy_in(standin, "P1/VPLAY.COM", 0644);
    box.d.copy_in(standin, "P1/VPLAY.EXE", 0644);
    box.d.copy_in(standin, "P2/VPLAY.COM", 0644);
    box.d.copy_in(standin, "P2/VPLAY.EXE", 0644);
    box.d.copy_in(standin, "P3/VPLAY.EXE", 0644);
    box.d.copy_in(standin, "VPLAY.COM", 0644);
    box.c.mkdir("SB");
    box.c.copy_in(standin, "SB/VPLAY.COM", 0644);

    struct launch_case {
        const char* player;
        const char* songs;
        const char* mode;
        std::vector<dos_play> plays; // program, tail, directory
    };
    const std::vector<launch_case> cases = {
        {"D:\\SB\\VPLAY.EXE",
         "ONE.VOC\n\n \t\nFOUR.VOC\nFIVE.VOC",
         "-l",
         {{"D:\\SB\\VPLAY.COM", " /q ONE.VOC\n", "D:\\SB"},
          {"D:\\SB\\VPLAY.COM", " /q FOUR.VOC\n", "D:\\SB"},
          {"D:\\SB\\VPLAY.COM", " /q FIVE.VOC", "D:\\SB"}}},
        {"d:\\sb\\", "TWO.VOC", "-r", {{"D:\\SB\\VPLAY.COM", " /q TWO.VOC", "D:\\SB"}}},
        {"D:\\P1\\VPLAY.EXE", "NAMES.VOC", "-l", {{"D:\\P1\\VPLAY", " /q NAMES.VOC", "D:\\P1"}}},
        {"D:\\P2\\VPLAY.EXE", "NAMES.VOC", "-l", {{"D:\\P2\\VPLAY.COM", " /q NAMES.VOC", "D:\\P2"}}},
        {"D:\\P3\\VPLAY.EXE", "NAMES.VOC", "-l", {{"D:\\P3\\VPLAY.EXE", " /q NAMES.VOC", "D:\\P3"}}},
        {"D:\\VPLAY.EXE", "ROOT.VOC", "-l", {{"D:\\VPLAY.COM", " /q ROOT.VOC", "D:\\"}}},
        {"D:\\SB", "ROOTTOO.VOC", "-l", {{"D:\\VPLAY.COM", " /q ROOTTOO.VOC", "D:\\"}}},
        {"\\SB\\VPLAY.EXE", "SAME.VOC", "-l", {{"C:\\SB\\VPLAY.COM", " /q SAME.VOC", "C:\\SB"}}},
        {"D:\\EMPTY\\VPLAY.EXE", "NOPLAYER.VOC", "-l", {}},
        {"D:\\MISSING\\VPLAY.EXE", "NODIR.VOC", "-l", {}},
        // A blank entry 1 is played as held, an empty one adds nothing.
        {"D:\\SB\\VPLAY.EXE", "\n", "-r", {{"D:\\SB\\VPLAY.COM", " /q \n", "D:\\SB"}}},
        {"D:\\SB\\VPLAY.EXE", "", "-r", {{"D:\\SB\\VPLAY.COM", " /q", "D:\\SB"}}},
    };
    box.line("d:");
    box.line("cd \\MUSIC");
    box.line("c:");
    std::vector<int> numbers;
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string dir = "W" + std::to_string(i);
        box.c.mkdir(dir);
        box.c.write(dir + "/VIMMOR.CFG", std::string(cases[i].player) + "\n" + cases[i].songs);
        box.line("cd \\" + dir);
        numbers.push_back(box.run(std::string("C:\\VIMMOR.COM ") + cases[i].mode));
        // Where DOS stands afterwards, on both drives, as the stand-in sees it.
        box.line("C:\\TOOLS\\STANDIN.COM after");
        box.line("d:");
        box.line("C:\\TOOLS\\STANDIN.COM after");
        box.line("c:");
    }
    ASSERT_TRUE(box.start());

    const std::vector<dos_play> seen = box.plays();
    size_t at = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].player);
        EXPECT_EQ(box.result(numbers[i]).status, 0);
        for (const dos_play& expected : cases[i].plays) {
            ASSERT_LT(at, seen.size());
            EXPECT_EQ(seen[at].program, expected.program);
            EXPECT_EQ(seen[at].tail, expected.tail);
            EXPECT_EQ(seen[at].dir, expected.dir);
            ++at;
        }
        ASSERT_LT(at + 1, seen.size());
        EXPECT_EQ(seen[at].tail, " after");
        EXPECT_EQ(seen[at].dir, "C:\\W" + std::to_string(i)) << "the starting drive and its directory";
        EXPECT_EQ(seen[at + 1].dir, "D:\\MUSIC") << "the other drive's directory";
        at += 2;
    }
    EXPECT_EQ(at, seen.size());
}

// Seconds since 1970 of the wall clock, as DOS keeps it: local time, read
// from the host when DOSBox starts.
long long local_seconds()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return static_cast<long long>(timegm(&local));
}

// -r over five songs draws once from a generator seeded with the DOS clock:
// the song played is the one some second of the run picks, which takes the
// date and time read from DOS, their count of seconds since 1970 and the
// 64-bit division of the pick, all of the DOS build's own.
TEST_F(Dos, RandomPickFollowsTheDosClock)
{
    dosbox_batch box;
    box.c.mkdir("SB");
    box.c.copy_in(dos_build() + "/STANDIN.COM", "SB/VPLAY.COM", 0644);
    box.c.write("VIMMOR.CFG", "C:\\SB\\\nS1.VOC\nS2.VOC\nS3.VOC\nS4.VOC\nS5.VOC");
    std::vector<int> numbers;
    for (int i = 0; i < 3; ++i)
        numbers.push_back(box.run("C:\\VIMMOR.COM -r"));
    const long long started = local_seconds();
    ASSERT_TRUE(box.start());
    const long long ended = local_seconds();
    // DOSBox takes the host's time when it starts: every run lies in between,
    // a second or two, so one or two songs of the five are right.
    std::set<std::string> picks;
    for (long long second = started; second <= ended; ++second) {
        seed_random(static_cast<unsigned int>(second & 0xFFFF));
        const int song = random_index(draw_random(), SONG_COUNT) + 1;
        picks.insert(" /q S" + std::to_string(song) + ".VOC" + (song < SONG_COUNT ? "\n" : ""));
    }
    const std::vector<dos_play> seen = box.plays();
    ASSERT_EQ(seen.size(), numbers.size());
    for (const dos_play& play : seen)
        EXPECT_EQ(picks.count(play.tail), 1u)
            << play.tail << " is no second's pick from " << started << " to " << ended;
}

// The editor's key table, as on the other hosts, from a redirected file.
TEST_F(Dos, DialogueFromRedirectedKeys)
{
    dosbox_batch box;
    std::vector<int> numbers;
    for (size_t i = 0; i < DIALOGUE_KEYS_CASES.size(); ++i) {
        const std::string dir = "K" + std::to_string(i);
        box.c.mkdir(dir);
        box.c.write(dir + "/KEYS", DIALOGUE_KEYS_CASES[i].keys);
        box.line("cd \\" + dir);
        numbers.push_back(box.run("C:\\VIMMOR.COM -c", "KEYS"));
    }
    // Input that ends before the answer saves nothing, and says so.
    box.c.mkdir("ENDED");
    box.c.write("ENDED/KEYS", "new\rsong\r");
    box.c.write("ENDED/VIMMOR.CFG", "old");
    box.line("cd \\ENDED");
    const int ended = box.run("C:\\VIMMOR.COM -c", "KEYS");
    ASSERT_TRUE(box.start());

    for (size_t i = 0; i < DIALOGUE_KEYS_CASES.size(); ++i) {
        const std::string dir = "K" + std::to_string(i);
        SCOPED_TRACE(DIALOGUE_KEYS_CASES[i].name);
        const dos_result r = box.result(numbers[i]);
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find(crlf("\n\nConfiguration finished!\n\n")), std::string::npos) << r.out;
        EXPECT_EQ(box.c.read(dir + "/VIMMOR.CFG"), DIALOGUE_KEYS_CASES[i].file);
        EXPECT_EQ(listing(box.c, dir), (strings{"KEYS", "VIMMOR.CFG"}));
    }
    const dos_result r = box.result(ended);
    EXPECT_EQ(r.status, 1);
    const std::string input_ended = crlf("\nInput ended; nothing was saved.\n");
    ASSERT_GE(r.out.size(), input_ended.size());
    EXPECT_EQ(r.out.substr(r.out.size() - input_ended.size()), input_ended) << r.out;
    EXPECT_EQ(box.c.read("ENDED/VIMMOR.CFG"), "old");
    EXPECT_EQ(listing(box.c, "ENDED"), (strings{"KEYS", "VIMMOR.CFG"}));
}

// Keys typed at the keyboard, ahead into the BIOS's buffer (fifteen at most
// a run), read by DOS's direct console input: an extended key as 0 and its
// scan code, Ctrl+C a key like any other.
TEST_F(Dos, DialogueAtTheKeyboard)
{
    const auto key = [](char code, int scan) { return std::string{code, static_cast<char>(scan)}; };
    const std::string enter = key('\r', 0x1C), left = key('\0', 0x4B), yes = key('y', 0x15);
    const std::string ctrl_c = key('\x03', 0x2E);
    struct keyboard_case {
        const char* name;
        std::string keys;
        std::string file;
    };
    const std::vector<keyboard_case> cases = {
        {"left_overtype_and_ctrl_c_rings",
         key('a', 0x1E) + key('b', 0x30) + left + key('X', 0x2D) + enter + ctrl_c + enter + enter + enter + enter +
             enter + yes,
         "aX\n\n\n\n\n"},
        {"extended_key_answer_is_one_no",
         std::string() + enter + enter + enter + enter + enter + enter + left + enter + enter + enter + enter + enter +
             enter + yes,
         "\n\n\n\n\n"},
    };
    dosbox_batch box;
    std::vector<int> numbers;
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string dir = "T" + std::to_string(i);
        box.c.mkdir(dir);
        box.c.write(dir + "/KEYS.BIN", cases[i].keys);
        box.line("cd \\" + dir);
        box.line("C:\\TOOLS\\KEYS.COM KEYS.BIN");
        numbers.push_back(box.run("C:\\VIMMOR.COM -c"));
    }
    ASSERT_TRUE(box.start());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(box.result(numbers[i]).status, 0);
        EXPECT_EQ(box.c.read("T" + std::to_string(i) + "/VIMMOR.CFG"), cases[i].file);
    }
}

// The text screen after a dialogue, its prompts and echoes on screen.
class DosScreen : public Dos {
protected:
    struct screen {
        strings rows; // 25 rows of 80 characters
        std::string cells;
        int column = 0, row = 0;
        char at(int r, int c) const { return cells[static_cast<size_t>(2 * (r * 80 + c))]; }
    };

    // What the screen shows once the batch has run, from a cleared screen.
    screen shown(dosbox_batch& box, const strings& lines)
    {
        box.line("cls");
        for (const std::string& l : lines)
            box.line(l);
        box.line("C:\\TOOLS\\SCREEN.COM C:\\SCREEN.BIN");
        EXPECT_TRUE(box.start());
        screen s;
        s.cells = box.c.exists("SCREEN.BIN") ? box.c.read("SCREEN.BIN") : "";
        if (s.cells.size() != 80 * 25 * 2 + 2) {
            ADD_FAILURE() << "no screen dump";
            return s;
        }
        for (int r = 0; r < 25; ++r) {
            std::string row;
            for (int c = 0; c < 80; ++c)
                row += s.at(r, c);
            s.rows.push_back(row);
        }
        s.column = static_cast<unsigned char>(s.cells[4000]);
        s.row = static_cast<unsigned char>(s.cells[4001]);
        return s;
    }
};

std::string padded(const std::string& text)
{
    return text + std::string(80 - text.size(), ' ');
}

TEST_F(DosScreen, EchoesAtTheCursorAsThePcConsoleShowsThem)
{
    using namespace dialogue_keys;
    const std::string prompt = "Where is SB's VPLAY.EXE located? "; // 33 columns
    // The path runs past column 80 and wraps; Home steps back over the second
    // row only, so X lands at its start; the songs try insert, overtype and a
    // Del that shows the terminator as an empty cell.
    const std::string path = times(50, "p") + times(30, "q");
    const std::string keys = path + HOME + "X\r" + "hello" + HOME + INS + "ab\r" + "world" + HOME + "W\r" + "abc" +
                             LEFT + LEFT + DEL + "\r\r\r" + "y";
    dosbox_batch box;
    box.c.write("KEYS", keys);
    const screen s = shown(box, {"C:\\VIMMOR.COM -c < KEYS"});
    ASSERT_EQ(s.rows.size(), 25u);
    // Row 0 is the blank line the first prompt's line feed leaves.
    std::string shown;
    for (const std::string& row : s.rows)
        shown += row + "\n";
    SCOPED_TRACE(shown);
    EXPECT_EQ(s.rows[1], prompt + times(47, "p"));
    EXPECT_EQ(s.rows[2], padded("X" + times(2, "p") + times(30, "q")));
    EXPECT_EQ(s.rows[3], padded("Enter song 1 of the list: abhello"));
    EXPECT_EQ(s.rows[4], padded("Enter song 2 of the list: World"));
    // "abc", Left twice, Del: "ac" shown, then the terminator's empty cell, the
    // blank and the steps back.
    EXPECT_EQ(s.rows[5].substr(0, 28), "Enter song 3 of the list: ac");
    EXPECT_EQ(s.at(5, 28), '\0') << "code 0 is an empty cell of its own";
    EXPECT_EQ(s.rows[9], padded("Is the above correct? (y/n)y"));
    EXPECT_EQ(s.rows[11], padded("Configuration finished!"));
}

// A player that is not there is said once a run, on standard error, which
// DOS keeps on the screen while standard output goes to a file.
TEST_F(DosScreen, NoPlayerIsSaidOnce)
{
    dosbox_batch box;
    box.c.mkdir("EMPTY");
    box.c.write("VIMMOR.CFG", "C:\\EMPTY\\VPLAY.EXE\nONE.VOC\nTWO.VOC\nTHREE.VOC");
    const screen s = shown(box, {"C:\\VIMMOR.COM -l > OUT"});
    ASSERT_EQ(s.rows.size(), 25u);
    EXPECT_EQ(s.rows[0], padded("vimmor: no vplay, vplay.COM or vplay.EXE in C:\\EMPTY\\"));
    EXPECT_EQ(s.rows[1], padded(""));
    const std::string out = box.c.read("OUT");
    EXPECT_TRUE(out.rfind("\r\n VIMMOR", 0) == 0 && out.find("\r\n", 2) == out.size() - 2) << out;
}

// Each state a save cut short can leave, opened by -l: the old list or the
// new one plays, never neither, and the next save leaves no .$$$ or .BAK.
TEST_F(Dos, SaveCutAtAnyStep)
{
    const std::string OLD = "C:\\SB\\VPLAY.EXE\nOLD.VOC";
    const std::string NEW = "C:\\SB\\VPLAY.EXE\nNEW.VOC";
    struct cut_case {
        const char* name;
        std::vector<std::pair<const char*, std::string>> files;
        const char* plays; // "" for none: there was no configuration yet
    };
    const std::vector<cut_case> cases = {
        {"while the new file is written", {{"VIMMOR.CFG", OLD}, {"VIMMOR.$$$", "C:\\SB\\VP"}}, " /q OLD.VOC"},
        {"the new file written, before the old is moved aside",
         {{"VIMMOR.CFG", OLD}, {"VIMMOR.$$$", NEW}},
         " /q OLD.VOC"},
        {"a leftover .BAK beside a file being written",
         {{"VIMMOR.CFG", OLD}, {"VIMMOR.$$$", ""}, {"VIMMOR.BAK", "C:\\SB\\VPLAY.EXE\nSTALE.VOC"}},
         " /q OLD.VOC"},
        {"the old moved aside", {{"VIMMOR.BAK", OLD}, {"VIMMOR.$$$", NEW}}, " /q NEW.VOC"},
        {"the new in place, the old not yet removed", {{"VIMMOR.CFG", NEW}, {"VIMMOR.BAK", OLD}}, " /q NEW.VOC"},
        {"only the old, aside", {{"VIMMOR.BAK", OLD}}, " /q OLD.VOC"},
        {"a first save cut while writing", {{"VIMMOR.$$$", "C:\\S"}}, ""},
    };
    dosbox_batch box;
    box.c.mkdir("SB");
    box.c.copy_in(dos_build() + "/STANDIN.COM", "SB/VPLAY.COM", 0644);
    box.c.write("KEYS", "C:\\SB\\\rSAVED.VOC\r\r\r\r\ry");
    std::vector<int> plays, saves;
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string dir = "S" + std::to_string(i);
        box.c.mkdir(dir);
        for (const auto& [name, content] : cases[i].files)
            box.c.write(dir + "/" + name, content);
        box.line("cd \\" + dir);
        plays.push_back(box.run("C:\\VIMMOR.COM -l"));
        saves.push_back(box.run("C:\\VIMMOR.COM -c", "C:\\KEYS"));
    }
    ASSERT_TRUE(box.start());
    const std::vector<dos_play> seen = box.plays();
    size_t at = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::string dir = "S" + std::to_string(i);
        if (*cases[i].plays == '\0') {
            EXPECT_EQ(box.result(plays[i]).status, 1);
        } else {
            EXPECT_EQ(box.result(plays[i]).status, 0);
            ASSERT_LT(at, seen.size());
            EXPECT_EQ(seen[at++].tail, cases[i].plays);
        }
        EXPECT_EQ(box.result(saves[i]).status, 0);
        EXPECT_EQ(box.c.read(dir + "/VIMMOR.CFG"), "C:\\SB\\\nSAVED.VOC\n\n\n\n");
        EXPECT_EQ(listing(box.c, dir), strings{"VIMMOR.CFG"});
    }
    EXPECT_EQ(at, seen.size());
}

// The download for DOS (VIMMOR_DOS_ZIP, made by scripts/package-dos),
// unpacked into drive C: as a user would: its names are 8.3, its texts have
// DOS line ends, and its demo plays where it was unpacked.
TEST_F(Dos, DownloadPlaysItsDemoUnpacked)
{
    const char* zip = std::getenv("VIMMOR_DOS_ZIP");
    if (zip == nullptr)
        GTEST_SKIP() << "needs the DOS download (VIMMOR_DOS_ZIP, made by scripts/package-dos)";
    dosbox_batch box;
    ASSERT_EQ(run("/usr/bin/python3", {"-m", "zipfile", "-e", zip, box.c.path()}).status, 0);
    EXPECT_EQ(listing(box.c, "VIMMOR"), (strings{"LICENSE.TXT", "README.TXT", "SB", "VIMMOR.CFG", "VIMMOR.COM"}));
    const strings clips = {"BELL.VOC", "CHIME-C.VOC", "CHIME-E.VOC", "CHIME-G.VOC", "CHIME-HI.VOC"};
    strings in_sb = listing(box.c, "VIMMOR/SB");
    in_sb.erase(std::remove(in_sb.begin(), in_sb.end(), "VPLAY.COM"), in_sb.end());
    EXPECT_EQ(in_sb, clips);
    for (const char* text : {"VIMMOR/README.TXT", "VIMMOR/LICENSE.TXT"}) {
        const std::string content = box.c.read(text);
        ASSERT_NE(content.find("\r\n"), std::string::npos) << text;
        int bare = 0;
        for (size_t i = 0; i < content.size(); ++i)
            if (content[i] == '\n' && (i == 0 || content[i - 1] != '\r'))
                ++bare;
        EXPECT_EQ(bare, 0) << text << ": every line ends in CR LF";
    }
    // The stand-in in the player's place records each launch (the download's
    // own player is heard in vplay_dos_test.cpp).
    box.c.copy_in(dos_build() + "/STANDIN.COM", "VIMMOR/SB/VPLAY.COM", 0644);
    box.line("cd \\VIMMOR");
    const int play = box.run("VIMMOR.COM -l");
    ASSERT_TRUE(box.start());
    EXPECT_EQ(box.result(play).status, 0);
    strings tails;
    for (const dos_play& p : box.plays()) {
        EXPECT_EQ(p.dir, "C:\\VIMMOR\\SB");
        tails.push_back(p.tail);
    }
    EXPECT_EQ(tails, (strings{" /q CHIME-C.VOC\n", " /q CHIME-E.VOC\n", " /q CHIME-G.VOC\n", " /q CHIME-HI.VOC\n",
                              " /q BELL.VOC"}));
}

} // namespace
