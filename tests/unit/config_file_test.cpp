// Reading, writing and splitting: fixture bytes in, fields out.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <utility>

#include "config/config_file.h"
#include "double/platform_double.h"
#include "support/key_script.h"

namespace {

using fields = std::array<std::string, SONG_COUNT + 1>;

// The order is that of the file's lines, player path first, so a field's index is its line number
// from zero. As strings, the fields compare by content.
fields fields_of(const settings_record& r)
{
    return {r.player_path, r.songs[0], r.songs[1], r.songs[2], r.songs[3], r.songs[4]};
}

// Eighty characters fill a field and leave no room for its line feed; the 79 of L79 leave room for
// exactly that one.
const std::string L80(80, 'a');
const std::string MARK = "\xEF\xBB\xBF";
const std::string L79(79, 'b');

// The expected fields keep the line feed that ended their line, and lines the file lacks are empty
// strings.
struct read_case {
    const char* name;
    std::string file;
    fields expected;
};

class ConfigRead : public testing::TestWithParam<read_case> {};

// Through load_settings, with the double handing the file over in small pieces.
TEST_P(ConfigRead, FillsOneFieldPerLine)
{
    fake::reset();
    fake::world.config = GetParam().file;
    // No exit status means load_settings returned instead of ending the program; the empty output
    // below shows it did so without a message.
    EXPECT_EQ(fake::run_to_exit(load_settings), std::nullopt);
    EXPECT_EQ(fields_of(settings), GetParam().expected);
    EXPECT_EQ(fake::world.written, "");
}

// The two cases at the bound differ by four filler bytes. With 80 + (CONFIG_READ_MAX - 86)
// characters, a line feed and the five bytes of "song\n", the file is exactly CONFIG_READ_MAX long
// and the song is read whole. With four more, the first line and its line feed take
// CONFIG_READ_MAX - 1 bytes, so only the "s" is still read.
INSTANTIATE_TEST_SUITE_P(
    Files, ConfigRead,
    testing::Values(
        read_case{"six_lines",
                  "C:\\SB\\VPLAY.EXE\nA.VOC\nB.VOC\nC.VOC\nD.VOC\nE.VOC",
                  {"C:\\SB\\VPLAY.EXE\n", "A.VOC\n", "B.VOC\n", "C.VOC\n", "D.VOC\n", "E.VOC"}},
        read_case{"only_player_path", "C:\\SB\\VPLAY.EXE", {"C:\\SB\\VPLAY.EXE", "", "", "", "", ""}},
        read_case{"empty_file", "", {"", "", "", "", "", ""}},
        read_case{"empty_lines", "p\n\n\nc\n\n", {"p\n", "\n", "\n", "c\n", "\n", ""}},
        read_case{"crlf_kept", "p\r\na\r\nb", {"p\r\n", "a\r\n", "b", "", "", ""}},
        read_case{"surplus_lines_unread", "p\n1\n2\n3\n4\n5\n6\n7", {"p\n", "1\n", "2\n", "3\n", "4\n", "5\n"}},
        read_case{"eighty_characters_fill_one_field", L80 + "\n" + "x\ny", {L80, "x\n", "y", "", "", ""}},
        read_case{"seventy_nine_keep_line_feed", L79 + "\nx", {L79 + "\n", "x", "", "", "", ""}},
        read_case{"longer_line_rest_skipped", L80 + "zzz\nx", {L80, "x", "", "", "", ""}},
        read_case{"eighty_in_last_field", "p\n1\n2\n3\n4\n" + L80 + "tail", {"p\n", "1\n", "2\n", "3\n", "4\n", L80}},
        // Reading stops at CONFIG_READ_MAX bytes, wherever the lines end.
        read_case{"long_line_within_the_bound",
                  L80 + std::string(CONFIG_READ_MAX - 86, 'z') + "\nsong\n",
                  {L80, "song\n", "", "", "", ""}},
        read_case{"nothing_past_the_bound",
                  L80 + std::string(CONFIG_READ_MAX - 82, 'z') + "\nsong\n",
                  {L80, "s", "", "", "", ""}},
        // Notepad's UTF-8 files begin with a byte-order mark; it is no part of the path.
        read_case{
            "mark_skipped", MARK + "C:\\SB\\VPLAY.EXE\r\na\r\nb", {"C:\\SB\\VPLAY.EXE\r\n", "a\r\n", "b", "", "", ""}},
        read_case{"mark_takes_no_room", MARK + L80 + "\nx", {L80, "x", "", "", "", ""}},
        read_case{"mark_alone", MARK, {"", "", "", "", "", ""}},
        read_case{"mark_before_empty_line", MARK + "\nx", {"\n", "x", "", "", "", ""}},
        read_case{"mark_only_at_the_start", "p\n" + MARK + "a", {"p\n", MARK + "a", "", "", "", ""}},
        read_case{"second_mark_kept", MARK + MARK + "p", {MARK + "p", "", "", "", "", ""}},
        read_case{"part_of_a_mark_kept", "\xEF\xBBp\nx", {"\xEF\xBBp\n", "x", "", "", "", ""}},
        read_case{"short_first_line_kept", "\xEF\n\xBB", {"\xEF\n", "\xBB", "", "", "", ""}}),
    by_name());

TEST(ConfigReadPieces, SameFieldsWhateverTheChunking)
{
    // One file holds whatever a cut between reads could upset: a three-byte mark, a full field
    // whose line feed is not stored, one with room for it, an empty line, a rest to skip and a
    // last line without an end.
    const std::string file = MARK + L80 + "\n" + L79 + "\nsong\n\n" + L80 + "overflow\nlast";
    settings_record whole{}, bytewise{};
    // Each reader carries its place from one call to the next, so each starts zeroed and stays
    // with its own record.
    line_reader a{}, b{};
    take_bytes(a, whole, file.data(), static_cast<long>(file.size()));
    // With one byte a call, a half-seen mark or a rest being skipped has to survive in the reader,
    // as no call sees more than its own byte.
    for (char c : file)
        take_bytes(b, bytewise, &c, 1);
    EXPECT_EQ(fields_of(whole), fields_of(bytewise));
    // Checked against fixed values too, since both ways of reading could agree on the same wrong
    // fields.
    EXPECT_EQ(fields_of(whole), (fields{L80, L79 + "\n", "song\n", "\n", L80, "last"}));
}

// After the reset no configuration has been given to the double, which stands for a missing file;
// an empty file is a given but empty string and loads without a message.
TEST(ConfigRead, MissingFileEndsWithMessage)
{
    fake::reset();
    EXPECT_EQ(fake::run_to_exit(load_settings), 1);
    EXPECT_EQ(fake::world.written, "\nError opening configuration file!");
}

// UTF-16, as Notepad saves "Unicode", in either byte order: its zero bytes
// would end every text, so it is no configuration at all.
TEST(ConfigRead, Utf16FileEndsWithMessage)
{
    for (const std::string& mark : {std::string("\xFF\xFE"), std::string("\xFE\xFF")}) {
        fake::reset();
        // The length is spelled out because the text holds zero bytes: without it the string would
        // end after the first "/". Seven characters of two bytes each make 14. Only the mark
        // changes between the rounds; the bytes after it stay the same.
        fake::world.config = mark + std::string("/\0s\0b\0/\0v\0\n\0a\0", 14);
        EXPECT_EQ(fake::run_to_exit(load_settings), 1);
        EXPECT_EQ(fake::world.written, "\nError opening configuration file!");
    }
}

TEST(ConfigRead, ReadErrorIsNotAnEmptyFile)
{
    fake::reset();
    // The file has content that would load well, so only the failing read can cause the exit. It
    // ends with the same message as a missing file.
    fake::world.config = "p\na";
    fake::world.read_fails = true;
    EXPECT_EQ(fake::run_to_exit(load_settings), 1);
    EXPECT_EQ(fake::world.written, "\nError opening configuration file!");
}

struct split_case {
    const char* name;
    std::string path;
    std::string drive;
    std::string dir;
};

class SplitPath : public testing::TestWithParam<split_case> {};

// Both buffers start with old text, so a part the path lacks must be written as empty: for
// "VPLAY.EXE" neither "zz" nor "stale" may remain.
TEST_P(SplitPath, DriveAndDirectory)
{
    char drive[DRIVE_MAX + 1] = "zz";
    char dir[DIR_MAX + 1] = "stale";
    split_path(GetParam().path.c_str(), drive, dir);
    EXPECT_EQ(std::string(drive), GetParam().drive);
    EXPECT_EQ(std::string(dir), GetParam().dir);
}

// With their two slashes these are 72 and 80 characters long; the second is a path that is all
// directory.
const std::string LONG_DIR = "/" + std::string(70, 'd') + "/";
const std::string FULL_DIR = "/" + std::string(78, 'd') + "/";

// The directory runs up to and including the last separator of either kind, and what follows is
// taken as the file name and dropped. So "C:\SB" gives "\", while "C:\SB\" gives "\SB\". Blanks in
// front are skipped, but a tab is kept, and then the drive letter stays in the directory text and
// the drive is empty.
INSTANTIATE_TEST_SUITE_P(Paths, SplitPath,
                         testing::Values(split_case{"drive_and_dir", "C:\\SB\\VPLAY.EXE\n", "C:", "\\SB\\"},
                                         split_case{"dir_without_drive", "\\SB\\VPLAY.EXE", "", "\\SB\\"},
                                         split_case{"last_name_is_the_file", "C:\\SB", "C:", "\\"},
                                         split_case{"final_separator", "C:\\SB\\", "C:", "\\SB\\"},
                                         split_case{"file_only", "VPLAY.EXE", "", ""},
                                         split_case{"slashes", "/usr/local/sb/vplay\n", "", "/usr/local/sb/"},
                                         split_case{"mixed_separators", "d:/snd\\sb/vplay", "d:", "/snd\\sb/"},
                                         split_case{"leading_blanks_skipped", "   C:\\SB\\VPLAY.EXE", "C:", "\\SB\\"},
                                         split_case{"leading_tab_kept", "\tC:\\SB\\V", "", "\tC:\\SB\\"},
                                         split_case{"empty", "", "", ""},
                                         split_case{"long_directory_whole", LONG_DIR + "vplay", "", LONG_DIR},
                                         split_case{"eighty_character_directory", FULL_DIR, "", FULL_DIR},
                                         split_case{"drive_and_long_directory",
                                                    "C:" + LONG_DIR.substr(0, 70) + "/vplay",
                                                    "C:", LONG_DIR.substr(0, 70) + "/"}),
                         by_name());

// The player runs in its directory without the final separator; the root keeps it.
TEST(RunDirectory, DropsTheFinalSeparatorButNotTheRoot)
{
    // A single separator is the root and must stay, as removing it would leave an empty directory.
    // The 80-character one loses its last character and comes out at 79.
    const std::pair<std::string, std::string> cases[] = {
        {"\\SB\\", "\\SB"}, {"/usr/local/sb/", "/usr/local/sb"}, {"\\", "\\"}, {"/", "/"},
        {"", ""},           {FULL_DIR, FULL_DIR.substr(0, 79)},
    };
    for (const auto& [player_dir, expected] : cases) {
        char dir[DIR_MAX + 1] = "stale";
        run_directory(player_dir.c_str(), dir);
        EXPECT_EQ(std::string(dir), expected) << player_dir;
    }
}

// Songs 1 and 3 are left unset and count on reset() having emptied the settings. They show that
// gaps keep their place, so later songs do not move up.
TEST(ConfigSave, RoundTripKeepsEveryValue)
{
    fake::reset();
    std::strcpy(settings.player_path, L80.c_str());
    std::strcpy(settings.songs[0], "first.voc");
    std::strcpy(settings.songs[2], L80.c_str());
    std::strcpy(settings.songs[4], "last.voc");
    const fields before = fields_of(settings);
    EXPECT_EQ(fake::run_to_exit(save_settings), std::nullopt);
    // Asserted, not just expected, because the next line reads the saved text through the
    // optional.
    ASSERT_TRUE(fake::world.saved);
    // Line feeds stand between the six entries, five in all, with none after the last.
    EXPECT_EQ(*fake::world.saved, L80 + "\nfirst.voc\n\n" + L80 + "\n\nlast.voc");

    // The text is copied out before reset() starts the double afresh, then handed back as the file
    // to load.
    const std::string file = *fake::world.saved;
    fake::reset();
    fake::world.config = file;
    fake::run_to_exit(load_settings);
    fields after = fields_of(settings);
    // Lines short of the limit keep their line feed; the values are the same.
    for (std::string& f : after)
        if (!f.empty() && f.back() == '\n')
            f.pop_back();
    EXPECT_EQ(after, before);
}

TEST(ConfigSave, EmptyEntriesAreEmptyLines)
{
    fake::reset();
    std::strcpy(settings.player_path, "C:\\SB\\VPLAY.EXE");
    fake::run_to_exit(save_settings);
    // Five line feeds separate six entries: the path is followed by four empty lines, and the last
    // song is empty with nothing after it.
    EXPECT_EQ(fake::world.saved, "C:\\SB\\VPLAY.EXE\n\n\n\n\n");
}

TEST(ConfigSave, FailuresEndWithTheirMessage)
{
    const std::pair<save_result, const char*> cases[] = {
        {save_result::open_failed, "\nError opening configuration file!"},
        {save_result::write_failed, "\nError writing configuration file!"},
    };
    for (const auto& [outcome, message] : cases) {
        fake::reset();
        // Set after the reset, so that each round starts from a fresh double with just this
        // outcome changed. Both failures exit with 1, and only the message tells them apart.
        fake::world.save_outcome = outcome;
        EXPECT_EQ(fake::run_to_exit(save_settings), 1);
        EXPECT_EQ(fake::world.written, message);
    }
}

} // namespace
