// Fields longer than the terminal is wide, edited on a pseudo-terminal and
// rendered by an emulator that never moves back across a wrap: at every
// moment the screen shows the prompt and the field, with the cursor in place.
#include <algorithm>
#include <random>
#include <sstream>

#include "support/needs.h"
#include "support/vimmor_fixture.h"

namespace {

const std::string LEFT = "\x1b[D", RIGHT = "\x1b[C", HOME = "\x1b[H", END = "\x1b[F", INS = "\x1b[2~", DEL = "\x1b[3~",
                  WORD_LEFT = "\x1b[1;5D", WORD_RIGHT = "\x1b[1;5C", BACKSPACE = "\x7f", CTRL_Y = "\x19";
// Tab changes nothing and rings the bell: after every key, a moment to compare.
const std::string MOMENT = "\t";
constexpr int WIDE = 400;

using key_list = std::vector<std::string>; // one terminal key each
using fields = std::vector<key_list>;      // the keys of each field, Enter not included

// The dialogue's keys: two passes of six fields each, answered n, then y.
struct dialogue {
    fields first, second;
};

std::string field_keys(const std::vector<std::string>& keys)
{
    std::string out = MOMENT;
    for (const auto& k : keys)
        out += k + MOMENT;
    return out + "\r";
}

struct recording {
    std::string screen;
    std::string saved;
};

// wine's console keeps the bell from the terminal: there a moment is marked
// in the recording once the screen has settled after each field's keys.
recording record(const dialogue& d, int columns)
{
    temp_dir dir;
    const auto session = vimmor_session({"-c"}, dir.path(), {}, columns, 200);
    pty_session& s = *session;
    EXPECT_TRUE(s.wait_for("located? ", 1, static_cast<int>(START_MS) + 5000)) << s.output();
    std::string marked; // under wine, the bytes with the moments marked
    size_t taken = 0;
    int round = 0;
    for (const fields* pass : {&d.first, &d.second}) {
        ++round;
        for (size_t i = 0; i < pass->size(); ++i) {
            // One field at a time, so that neither side of the terminal fills up.
            std::string keys = field_keys((*pass)[i]);
            if (ON_WINE) {
                keys.pop_back(); // Enter, once the moment is marked
                s.type(keys);
                s.settle(200, 30000); // wine repaints each key, slowly under load
                marked += s.bytes().substr(taken) + "\a";
                taken = s.bytes().size();
                keys = "\r";
            }
            s.type(keys);
            const std::string next = i + 1 < pass->size() ? "song " + std::to_string(i + 1) + " of" : "(y/n)";
            EXPECT_TRUE(s.wait_for(next, round, ON_WINE ? 30000 : 5000)) << s.output();
        }
        s.type(round == 1 ? "n" : "y");
    }
    EXPECT_EQ(s.wait_exit(), 0);
    return {ON_WINE ? marked + s.bytes().substr(taken) : s.bytes(), dir.read("VIMMOR.CFG")};
}

std::string render_check(const recording& wide, const recording& narrow, int columns)
{
    temp_dir dir;
    dir.write("wide", wide.screen);
    dir.write("narrow", narrow.screen);
    const run_result r = run("/usr/bin/python3", {RENDER_CHECK, dir.file("wide"), std::to_string(WIDE),
                                                  dir.file("narrow"), std::to_string(columns)});
    return r.out + r.err;
}

std::vector<std::string> chars(const std::string& text)
{
    std::vector<std::string> keys;
    for (const char c : text)
        keys.emplace_back(1, c);
    return keys;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<std::string> repeat(int n, const std::string& key)
{
    return std::vector<std::string>(static_cast<size_t>(n), key);
}

// Edits that cross the wrap on purpose: long values, Home, insert at the
// start, deletes that pull the text back over the line end, word jumps.
dialogue scripted()
{
    const std::string words = "one two three four five six seven eight nine ten eleven twelve thirteen fourteen";
    dialogue d;
    d.first = {chars("/" + std::string(76, 'p')) + key_list{HOME} + chars("X"), // the repro
               chars(std::string(80, 's')) + repeat(50, LEFT) + key_list{BACKSPACE, DEL, END, BACKSPACE},
               chars(words.substr(0, 80)) + repeat(6, WORD_LEFT) + repeat(3, WORD_RIGHT) + key_list{HOME, INS} +
                   chars("ab"),
               chars(std::string(46, 'e')) + key_list{DEL, BACKSPACE} + chars("fg") + repeat(3, LEFT) +
                   key_list{CTRL_Y} + chars("short"),
               {},
               chars(std::string(79, 'z')) + key_list{INS, HOME} + chars("12") + repeat(5, DEL)};
    d.second = {{END},
                repeat(20, LEFT),
                chars("fresh replaces it"),
                key_list{HOME, INS} + chars(std::string(70, 'i')) + key_list{END, DEL},
                chars(std::string(80, 'q')) + repeat(80, BACKSPACE),
                {WORD_LEFT, WORD_LEFT, DEL, DEL}};
    return d;
}

dialogue random_dialogue(unsigned seed)
{
    std::mt19937 random(seed);
    const std::vector<std::string> editing = {LEFT, RIGHT,     HOME,       END,       INS,
                                              DEL,  WORD_LEFT, WORD_RIGHT, BACKSPACE, CTRL_Y};
    const std::string typed = "ab -x.";
    auto field = [&] {
        std::vector<std::string> keys;
        const int count = static_cast<int>(random() % 160);
        for (int i = 0; i < count; ++i) {
            // Mostly characters, so that values grow past the line end; Ctrl+Y seldom.
            const auto pick = random() % 100;
            if (pick < 65)
                keys.emplace_back(1, typed[random() % typed.size()]);
            else if (pick < 98)
                keys.push_back(editing[random() % (editing.size() - 1)]);
            else
                keys.push_back(CTRL_Y);
        }
        return keys;
    };
    dialogue d;
    for (fields* pass : {&d.first, &d.second})
        for (int i = 0; i < 6; ++i)
            pass->push_back(field());
    return d;
}

struct wrap_case {
    const char* name;
    dialogue keys;
};

class Wrapping : public testing::TestWithParam<wrap_case> {};

TEST_P(Wrapping, ScreenShowsPromptAndFieldAtEveryMoment)
{
    NEED(PYTE);
    const recording wide = record(GetParam().keys, WIDE);
    for (const int columns : {80, 40}) {
        const recording narrow = record(GetParam().keys, columns);
        EXPECT_EQ(narrow.saved, wide.saved) << columns << " columns";
        const std::string checked = render_check(wide, narrow, columns);
        EXPECT_EQ(checked.rfind("ok ", 0), 0u) << columns << " columns: " << checked;
        EXPECT_NE(checked, "ok 0\n") << "no moment to compare: the bell never reached the screen";
    }
}

INSTANTIATE_TEST_SUITE_P(Dialogues, Wrapping,
                         testing::Values(wrap_case{"scripted", scripted()}, wrap_case{"random_1", random_dialogue(1)},
                                         wrap_case{"random_2", random_dialogue(2)},
                                         wrap_case{"random_3", random_dialogue(3)}),
                         by_name());

// The screen as it stands once the dialogue has ended, row by row.
std::vector<std::string> rendered_rows(const recording& r, int columns)
{
    temp_dir dir;
    dir.write("screen", r.screen);
    const run_result shown =
        run("/usr/bin/python3", {RENDER_CHECK, "--rows", dir.file("screen"), std::to_string(columns)});
    EXPECT_EQ(shown.status, 0) << shown.err;
    std::vector<std::string> rows;
    std::istringstream lines(shown.out);
    for (std::string line; std::getline(lines, line);)
        rows.push_back(line);
    return rows;
}

// A field that ends in the last column leaves the wrap pending, as a terminal
// does: Enter and the next prompt's line feed go to the very next row, never
// leaving an empty one between.
TEST(WrapRows, FieldToTheLastColumnIsFollowedByTheNextPrompt)
{
    const std::string path_prompt = "Where is SB's VPLAY.EXE located? ";
    const std::string song_prompt = "Enter song 1 of the list: ";
    const size_t line = 80; // each prompt and its field
    dialogue d;
    d.first = {chars(std::string(line - path_prompt.size(), 'p')),
               chars(std::string(line - song_prompt.size(), 's')),
               {},
               {},
               {},
               {}};
    d.second = fields(6);
    for (const int columns : {80, 40}) {
        const std::vector<std::string> rows = rendered_rows(record(d, columns), columns);
        const auto first =
            std::find_if(rows.begin(), rows.end(), [&](const std::string& r) { return r.rfind(path_prompt, 0) == 0; });
        ASSERT_NE(first, rows.end()) << columns << " columns";
        const size_t at = static_cast<size_t>(first - rows.begin()), per_line = line / static_cast<size_t>(columns);
        ASSERT_GT(rows.size(), at + 2 * per_line) << columns << " columns";
        EXPECT_EQ(rows[at + per_line].rfind(song_prompt, 0), 0u) << columns << " columns: " << rows[at + per_line];
        EXPECT_EQ(rows[at + 2 * per_line], "Enter song 2 of the list:") << columns << " columns";
    }
}

// The dialogue's output mode ends with it, saved or with its keys run out:
// wine's console then wraps a full row at once again, as it does for any
// program, so a line as wide as the console is followed by an empty row.
TEST(WrapRows, ConsoleWrapsAsBeforeOnceTheDialogueHasEnded)
{
    ONLY_UNDER_WINE("the Windows console's output mode");
    const std::string full(80, 'x');
    for (const std::string keys : {"/opt/sb/vplay\r\r\r\r\r\ry", "/opt/sb/vplay\r"}) {
        temp_dir dir;
        dir.write("keys", keys);
        pty_session s(WINE, {"cmd", "/c", host_path(VIMMOR) + " -c < keys & echo " + full + "& echo after"}, dir.path(),
                      {}, 80, 24);
        s.behind_wine_console();
        EXPECT_TRUE(s.wait_for("after", 1, static_cast<int>(START_MS) + 10000)) << s.output();
        s.wait_exit();
        const std::vector<std::string> rows = rendered_rows({s.bytes(), ""}, 80);
        const auto at = std::find(rows.begin(), rows.end(), full);
        ASSERT_NE(at, rows.end()) << s.output();
        EXPECT_EQ(std::vector<std::string>(at + 1, rows.end()), (std::vector<std::string>{"", "after"}))
            << "ended by " << (keys.back() == 'y' ? "saving" : "running out of keys");
    }
}

TEST(WrapBytes, UnchangedWhereNothingWraps)
{
    NOT_UNDER_WINE("wine's console repaints lines itself, so the echo's own bytes never reach the terminal");
    // At 400 columns nothing wraps: the echo is the editor's codes alone.
    dialogue d;
    d.first = {chars("abc") + key_list{LEFT, LEFT, BACKSPACE, END}, {}, {}, {}, {}, {}};
    d.second = fields(6);
    const recording wide = record(d, WIDE);
    EXPECT_NE(wide.screen.find("located? \a"
                               "a\a"
                               "b\a"
                               "c\a"
                               "\b\a"
                               "\b\a"
                               "\b"
                               "bc \b\b\b\a"
                               "bc\a"),
              std::string::npos)
        << wide.screen;
    EXPECT_EQ(wide.screen.find("\x1b["), std::string::npos) << wide.screen;
}

} // namespace
