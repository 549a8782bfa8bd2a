// The -c dialogue answered from a file or a pipe: a table of key scripts and
// the VIMMOR.CFG each saves, the same bytes on every host. Keys are written
// in the PC's two-code form (0, then the scan code), which every host reads
// from redirected input; Enter is a carriage return.
#pragma once

#include <string>
#include <vector>

// Pairs scripted key input with the text each script is expected to save, so a single table can
// drive the same dialogue in different hosts. The helpers in the namespace turn keys into byte
// strings, and the table strings these together case by case. The table is filled during start-up
// from those constants, so they have to stay defined above it.
struct dialogue_keys_case {
    const char* name;
    std::string keys;
    std::string file;
};

namespace dialogue_keys {

inline std::string ext(char scan)
{
    // The count constructor keeps the zero byte, which a plain C string would end at: ext('K') is
    // the two bytes 0 and 0x4B.
    return std::string(1, '\0') + scan;
}

// The case of the letter matters, as it is the scan code itself: 'S' (0x53) is DEL while 's'
// (0x73) is WORD_LEFT.
inline const std::string LEFT = ext('K'), HOME = ext('G'), END = ext('O'), INS = ext('R'), DEL = ext('S'),
                         WORD_LEFT = ext('s'), WORD_RIGHT = ext('t'), F1 = ext(';');
inline const std::string BACKSPACE = "\b", CTRL_Y = "\x19", ESC = "\x1b", TAB = "\t", CTRL_C = "\x03";

inline std::string times(int n, const std::string& keys)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += keys;
    return out;
}

} // namespace dialogue_keys

inline const std::vector<dialogue_keys_case> DIALOGUE_KEYS_CASES = [] {
    using namespace dialogue_keys;
    // Six fields, the second and fourth songs left blank, and no answer yet, so that a case can
    // add its own "y", "Y" or "n". The saved text has five line feeds for the six fields and none
    // after the last.
    const std::string first = "C:\\SB\\VPLAY.EXE\rONE.VOC\r\rTHREE.VOC\r\rFIVE.VOC\r";
    const std::string first_file = "C:\\SB\\VPLAY.EXE\nONE.VOC\n\nTHREE.VOC\n\nFIVE.VOC";
    // In overtype_then_insert, LEFT puts the cursor on the "o" of "hello" and X replaces it,
    // giving "hellX"; after HOME, INS lets "x" push the text right, and a second INS makes "y"
    // replace the "h", giving "xyello".
    return std::vector<dialogue_keys_case>{
        {"first_pass_answered_yes", first + "y", first_file},
        {"answered_Y", first + "Y", first_file},
        {"line_feed_is_enter_once_after_cr", "P\nA\r\nB\n\n\n\ny", "P\nA\nB\n\n\n"},
        {"overtype_then_insert",
         "hello" + LEFT + "X\r" + "hello" + HOME + INS + "x" + INS + "y\r" + "ab" + LEFT + INS + "12\r\r\r\ry",
         "hellX\nxyello\na12b\n\n\n"},
        {"deleting",
         "hello" + BACKSPACE + "\r" + "hello" + HOME + DEL + "\r" + "hello" + times(3, LEFT) + BACKSPACE + "\r" + "ab" +
             DEL + "\r" + "ab" + BACKSPACE + BACKSPACE + BACKSPACE + "c\r\ry",
         "hell\nello\nhllo\nab\nc\n"},
        {"clearing", "hello" + LEFT + CTRL_Y + "x\r" + "hello" + ESC + "\r" + "keep\r\r\r\ry", "x\n\nkeep\n\n\n"},
        {"word_jumps",
         "one two three" + WORD_LEFT + WORD_LEFT + "X\r" + "ab cd -e" + LEFT + LEFT + WORD_LEFT + "Z\r" + "x -y z" +
             HOME + WORD_RIGHT + "W\r" + " ab" + WORD_LEFT + "Q\r" + "one two" + HOME + WORD_RIGHT + WORD_RIGHT +
             "!\r\ry",
         "one Xwo three\nZb cd -e\nx -y W\nQab\none two!\n"},
        {"keys_that_ring_the_bell", "a" + TAB + "b" + CTRL_C + "c\r" + ext('H') + "d\r\r\r\r\ry", "abc\nd\n\n\n\n"},
        {"eighty_characters_and_no_more",
         times(81, "v") + "\r" + times(80, "a") + HOME + INS + "b\r" + times(80, "c") + HOME + "d\r\r\r\ry",
         times(80, "v") + "\n" + times(80, "a") + "\n" + "d" + times(79, "c") + "\n\n\n"},
        {"second_pass_keeps_with_enter", first + "n" + times(6, "\r") + "y", first_file},
        {"second_pass_first_key_replaces_unless_editing_began",
         "path\rsong\rtwo\r\r\r\rn" + std::string("new\r") + F1 + "x\r" + END + "s\r\r\r\ry", "new\nsongx\ntwos\n\n\n"},
        {"extended_key_as_answer_is_one_no", first + LEFT + times(6, "\r") + "y", first_file},
    };
}();
