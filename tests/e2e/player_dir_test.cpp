// Where the player starts: a root, and start directories this program could
// never name itself (deeper than the path limit, or outside the code page).
// It never enters the player's directory, so every song starts from the same place.
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "support/vimmor_fixture.h"

namespace {

using strings = std::vector<std::string>;

std::string file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void write_at(int dir_fd, const char* name, const std::string& content, mode_t mode = 0644)
{
    const int fd = openat(dir_fd, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    ASSERT_GE(fd, 0) << name;
    ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    close(fd);
}

int make_dir_at(int dir_fd, const char* name)
{
    mkdirat(dir_fd, name, 0755);
    return openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Removes a tree of any depth: by handles, as its full names are too long to use.
void remove_tree_at(int dir_fd, const char* name)
{
    const int fd = openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        DIR* dir = fdopendir(fd);
        std::vector<std::string> entries;
        for (const dirent* e = readdir(dir); e != nullptr; e = readdir(dir))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                entries.push_back(e->d_name);
        for (const auto& entry : entries)
            if (unlinkat(fd, entry.c_str(), 0) != 0)
                remove_tree_at(fd, entry.c_str());
        closedir(dir);
    }
    unlinkat(dir_fd, name, AT_REMOVEDIR);
}

class StartDirectory : public player_fixture {};

TEST_F(StartDirectory, DeeperThanThePathLimit)
{
    NOT_UNDER_WINE("a POSIX case: the path limit of getcwd");
    // 24 names of 200 characters: some 4 800 bytes, past PATH_MAX.
    const std::string name(200, 'd');
    std::string deep = dir.path();
    int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; level < 24; ++level) {
        const int next = make_dir_at(fd, name.c_str());
        close(fd);
        ASSERT_GE(next, 0) << level;
        fd = next;
        deep += "/" + name;
    }
    ASSERT_GT(deep.size(), static_cast<size_t>(PATH_MAX));
    write_at(fd, "VIMMOR.CFG", "sb/\n1.voc\n2.voc\n3.voc\n4.voc\n5.voc");
    const std::string player = file_bytes(FAKE_VPLAY);
    const int sb = make_dir_at(fd, "sb");
    write_at(sb, "vplay", player, 0755);
    for (const char* song : {"1.voc", "2.voc", "3.voc", "4.voc", "5.voc"})
        write_at(sb, song, "x");
    // A player one level further in, where a launch that lost its way would start.
    const int inner = make_dir_at(sb, "sb");
    write_at(inner, "vplay", player, 0755);
    close(inner);
    close(sb);
    close(fd);

    run_options options;
    options.cwd = deep;
    options.env = {{"FAKE_VPLAY_LOG", log}};
    const run_result r = run_vimmor({"-l"}, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(is_banner(r.out)) << r.out;
    EXPECT_EQ(songs_played(), (strings{"1.voc", "2.voc", "3.voc", "4.voc", "5.voc"}));
    for (const auto& run : runs())
        EXPECT_TRUE(run.song_exists) << "a song played from elsewhere than the player's directory";

    const int top = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    remove_tree_at(top, name.c_str());
    close(top);
}

struct name_case {
    const char* name;
    std::string directory;
};

class NamedStartDirectory : public player_fixture, public testing::WithParamInterface<name_case> {};

// On Windows these names lie outside a Western system's ANSI code page: the
// file is saved and read there, and the player started from there.
TEST_P(NamedStartDirectory, EverySongPlaysFromThePlayersDirectory)
{
    const std::string start = dir.mkdir(GetParam().directory);
    const std::string sb = dir.mkdir(GetParam().directory + "/sb");
    install_player(GetParam().directory + "/sb", ON_WINE ? "vplay.EXE" : "vplay");
    for (const char* song : {"1.voc", "2.voc", "3.voc"})
        dir.write(GetParam().directory + "/sb/" + song, "x");
    run_options options;
    options.cwd = start;
    options.input = "sb\\VPLAY.EXE\r1.voc\r2.voc\r3.voc\r\r\ry";
    const run_result saved = run_vimmor({"-c"}, options);
    EXPECT_EQ(saved.status, 0) << saved.out;
    EXPECT_EQ(dir.read(GetParam().directory + "/VIMMOR.CFG"), "sb\\VPLAY.EXE\n1.voc\n2.voc\n3.voc\n\n");

    options.input = "";
    options.env = {{"FAKE_VPLAY_LOG", host_path(log)}};
    const run_result r = run_vimmor({"-l"}, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(is_banner(r.out)) << r.out;
    EXPECT_EQ(songs_played(), (strings{"1.voc", "2.voc", "3.voc"}));
    for (const auto& run : runs()) {
        EXPECT_EQ(run.cwd, sb);
        EXPECT_TRUE(run.song_exists);
    }
}

INSTANTIATE_TEST_SUITE_P(Names, NamedStartDirectory,
                         testing::Values(name_case{"japanese", "音楽の箱"}, name_case{"cyrillic", "Музыка"},
                                         name_case{"greek", "Μουσική"}),
                         by_name());

// The file's texts reach the player as they were meant: UTF-8 where a text is
// valid UTF-8, otherwise (on Windows) the ANSI code page, here Western.
TEST_F(StartDirectory, NamesInTheFileReachThePlayer)
{
    const std::string sb = dir.mkdir("музыка");
    install_player("музыка", ON_WINE ? "vplay.EXE" : "vplay");
    const std::string latin1 = ON_WINE ? "café.voc" : "caf\xE9.voc";
    for (const std::string& song : {std::string("песня.voc"), latin1})
        dir.write("музыка/" + song, "x");
    configure("музыка/VPLAY.EXE\nпесня.voc\ncaf\xE9.voc");
    EXPECT_EQ(vimmor({"-l"}).status, 0);
    EXPECT_EQ(songs_played(), (strings{"песня.voc", latin1}));
    for (const auto& run : runs()) {
        EXPECT_EQ(run.cwd, sb);
        EXPECT_TRUE(run.song_exists);
    }
}

struct root_case {
    const char* name;
    std::string player_path;
};

// The root holds the player, and the program starts in a directory below it.
class RootPlayer : public testing::TestWithParam<root_case> {
protected:
    // Runs -l with the player in a root, from the directory "music" below it;
    // the player's log, or "" when it never ran.
    std::string play_from_root(const std::string& player_path)
    {
        if (ON_WINE)
            return play_from_drive_root(player_path);
        return play_from_private_root(player_path);
    }

    run_result result;

private:
    // Under wine: the root of the prefix's own drive C:.
    std::string play_from_drive_root(const std::string& player_path)
    {
        const temp_dir music(wine_drive_c());
        const std::string player = wine_drive_c() + "/vplay.EXE";
        std::ofstream(player, std::ios::binary) << file_bytes(FAKE_VPLAY);
        music.write("VIMMOR.CFG", player_path + "\nsong.voc");
        run_options options;
        options.cwd = music.path();
        options.env = {{"FAKE_VPLAY_LOG", host_path(music.file("player.log"))}};
        result = run_vimmor({"-l"}, options);
        std::remove(player.c_str());
        return music.exists("player.log") ? music.read("player.log") : "";
    }

    // On POSIX: a root of the program's own, in namespaces of its own, with the
    // system's libraries mounted in; nothing of it is seen outside.
    std::string play_from_private_root(const std::string& player_path)
    {
        const temp_dir root;
        root.mkdir("usr");
        root.mkdir("music");
        EXPECT_EQ(symlink("usr/lib", root.file("lib").c_str()), 0);
        EXPECT_EQ(symlink("usr/lib64", root.file("lib64").c_str()), 0);
        root.copy_in(VIMMOR, "vimmor");
        root.copy_in(FAKE_VPLAY, "vplay");
        root.write("music/VIMMOR.CFG", player_path + "\nsong.voc");
        run_options options;
        options.env = {{"FAKE_VPLAY_LOG", "/player.log"}};
        result = run("/usr/bin/unshare",
                     {"--map-root-user", "--mount", "--propagation", "private", "/bin/sh", "-c",
                      "mount --rbind /usr \"$0/usr\" && exec /usr/bin/unshare --root=\"$0\" --wd=/music /vimmor -l",
                      root.path()},
                     options);
        // Were the mount ever seen out here, removing the root would remove /usr itself.
        if (rmdir(root.file("usr").c_str()) != 0)
            std::abort();
        return root.exists("player.log") ? root.read("player.log") : "";
    }
};

bool can_make_private_root()
{
    return access("/usr/bin/unshare", X_OK) == 0 && access("/usr/bin/mount", X_OK) == 0 &&
           run("/usr/bin/unshare", {"--map-root-user", "--mount", "/bin/true"}).status == 0;
}

TEST_P(RootPlayer, EntersTheRoot)
{
    if (!ON_WINE)
        SKIP_FOR_MISSING(can_make_private_root() ? ""
                                                 : "needs unshare (util-linux), mount (mount) and user namespaces");
    const std::string played = play_from_root(GetParam().player_path);
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(is_banner(result.out)) << result.out << result.err;
    strings cwds, args;
    std::istringstream in(played);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("cwd ", 0) == 0)
            cwds.push_back(unescaped(line.substr(4)));
        else if (line.rfind("arg ", 0) == 0)
            args.push_back(unescaped(line.substr(4)));
    EXPECT_EQ(cwds, strings{ON_WINE ? "C:\\" : "/"});
    EXPECT_EQ(args, (strings{"/q", "song.voc"}));
}

INSTANTIATE_TEST_SUITE_P(Paths, RootPlayer,
                         testing::Values(root_case{"root_of_the_drive", "C:\\VPLAY.EXE"},
                                         root_case{"root_alone", "C:\\"}, root_case{"last_name_is_the_file", "C:\\SB"},
                                         root_case{"root_without_drive", "\\VPLAY.EXE"}, root_case{"slash", "/vplay"},
                                         root_case{"lower_case_drive_and_slash", "c:/vplay.exe"}),
                         by_name());

} // namespace
