// The player's arguments on the hosts whose programs receive a list: trimmed
// as a DOS player splitting its command tail would trim them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/player_arguments.h"

namespace {

using strings = std::vector<std::string>;

// Builds an argv-like array, trims it and copies the result back into strings, so a case can
// compare whole lists. The pointers borrow from args, which stays alive through the call.
strings trimmed(const strings& args)
{
    std::vector<const char*> list;
    for (const std::string& arg : args)
        list.push_back(arg.c_str());
    // trim_player_arguments is given no count, so the null entry is what marks the end of the
    // list, and the result is read to a null in the same way.
    list.push_back(nullptr);
    player_arguments out;
    trim_player_arguments(list.data(), out);
    strings got;
    for (const char* const* arg = out.list; *arg != nullptr; ++arg)
        got.emplace_back(*arg);
    return got;
}

TEST(PlayerArguments, Table)
{
    struct trim_case {
        const char* name;
        strings args; // the program's name first, the song as held last
        strings expected;
    };
    // The first entry stays as it is even with blanks around it. The last loses separators at both
    // ends and leaves the list when nothing remains: " \t\r\n" gives two entries, not a third
    // empty one.
    const std::vector<trim_case> cases = {
        {"a song as held, its line feed", {"vplay", "/q", "BELL.VOC\n"}, {"vplay", "/q", "BELL.VOC"}},
        {"the fifth song, without one", {"vplay", "/q", "BELL.VOC"}, {"vplay", "/q", "BELL.VOC"}},
        {"a CR LF line end", {"vplay", "/q", "bell.voc\r\n"}, {"vplay", "/q", "bell.voc"}},
        {"blanks and tabs around", {"vplay", "/q", " \t a.voc \t\n"}, {"vplay", "/q", "a.voc"}},
        {"every separator code", {"vplay", "/q", "\v\f a.voc\r\v\f"}, {"vplay", "/q", "a.voc"}},
        {"blanks inside stay", {"vplay", "/q", " my  song.voc \n"}, {"vplay", "/q", "my  song.voc"}},
        {"other bytes stay", {"vplay", "/q", "\x01-\xE9.voc\x7F\n"}, {"vplay", "/q", "\x01-\xE9.voc\x7F"}},
        {"an empty song is none", {"vplay", "/q", ""}, {"vplay", "/q"}},
        {"a line feed alone is none", {"vplay", "/q", "\n"}, {"vplay", "/q"}},
        {"blanks alone are none", {"vplay", "/q", " \t\r\n"}, {"vplay", "/q"}},
        {"the name as it is", {" vplay.EXE ", "/q", "a"}, {" vplay.EXE ", "/q", "a"}},
        {"the name alone", {"vplay"}, {"vplay"}},
    };
    for (const trim_case& c : cases)
        EXPECT_EQ(trimmed(c.args), c.expected) << c.name;
}

TEST(PlayerArguments, NoLongerThanADosTail)
{
    // The limit counts what is left after trimming: the blank and the line feed around the longest
    // song cost it nothing, while in the second case the two bytes past the limit, "yz", are cut
    // off.
    const std::string longest(PLAYER_ARGUMENT_BYTES, 'x');
    EXPECT_EQ(trimmed({"vplay", " " + longest + "\n"}), (strings{"vplay", longest}));
    EXPECT_EQ(trimmed({"vplay", longest + "yz"}), (strings{"vplay", longest}));
}

} // namespace
