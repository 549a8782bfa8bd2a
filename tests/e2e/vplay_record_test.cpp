// Our player recording into WAV files: appending to one (AUDIODEV=+FILE), so
// that a list played by one vplay after another makes one recording; the
// format's 4 GiB bound; and file outputs that start without libpulse.
#include <algorithm>
#include <csignal>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "support/sound_server.h"
#include "support/vimmor_fixture.h"
#include "support/voc_writer.h"

namespace {

const std::string VPLAY = VPLAY_BIN;

long long size_of(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

class VplayRecords : public testing::Test {
protected:
    temp_dir dir;

    void SetUp() override
    {
        NOT_UNDER_WINE(OWN_VPLAY);
        NEED(SOX);
    }

    run_result vplay(const std::vector<std::string>& args, const std::string& device, const std::string& driver = "wav",
                     const environment& extra = {}) const
    {
        run_options options;
        options.cwd = dir.path();
        // Never the user's own sound server.
        options.env = {{"AUDIODRIVER", driver}, {"AUDIODEV", device}, {"PULSE_SERVER", "unix:/nonexistent/native"}};
        options.env.insert(options.env.end(), extra.begin(), extra.end());
        return run(VPLAY, args, options);
    }

    // Plays `clip` into `device` through a FIFO that stops after 100 KB, so
    // that vplay waits there mid-clip, and ends it with `signal` once 60 KB
    // more than `before` reached the file: the file's length then.
    long long cut_short(const std::string& clip, const std::string& device, int signal, long long before = 0) const
    {
        const std::string fifo = dir.file("feed");
        if (mkfifo(fifo.c_str(), 0600) != 0)
            return -1;
        background_process player(VPLAY, {"/q", fifo}, {{"AUDIODRIVER", "wav"}, {"AUDIODEV", device}}, dir.file("log"));
        std::FILE* feed = std::fopen(fifo.c_str(), "wb");
        if (feed == nullptr)
            return -1;
        const std::string bytes = dir.read(clip);
        EXPECT_EQ(std::fwrite(bytes.data(), 1, 100000, feed), 100000u);
        std::fflush(feed);
        const std::string file = device[0] == '+' ? device.substr(1) : device;
        for (const long long deadline = now_ms() + 10000; size_of(file) < before + 60000 && now_ms() < deadline;)
            usleep(10000);
        EXPECT_EQ(player.stop(signal), 128 + signal);
        std::fclose(feed);
        const long long cut = size_of(file);
        EXPECT_GE(cut, before + 60000) << "vplay wrote too little before the signal";
        return cut;
    }
};

uint32_t le32(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
}

std::string le32_bytes(uint32_t value)
{
    return voc_writer::word(value & 0xffff) + voc_writer::word(value >> 16);
}

// A plain PCM WAV header: 44 bytes before `data_bytes` of sound.
std::string wav_header(unsigned rate, unsigned channels, unsigned bits, uint32_t data_bytes)
{
    const unsigned block = channels * bits / 8;
    return "RIFF" + le32_bytes(36 + data_bytes) + "WAVEfmt " + le32_bytes(16) + voc_writer::word(1) +
           voc_writer::word(channels) + le32_bytes(rate) + le32_bytes(rate * block) + voc_writer::word(block) +
           voc_writer::word(bits) + "data" + le32_bytes(data_bytes);
}

// The first bytes of a file, however large it is.
std::string head_of(const std::string& path, size_t length = 44)
{
    std::ifstream in(path, std::ios::binary);
    std::string head(length, '\0');
    in.read(head.data(), static_cast<std::streamsize>(length));
    return head;
}

// Where the body of each chunk of a WAV header starts, up to the sound's.
std::map<std::string, size_t> chunks_of(const std::string& head)
{
    std::map<std::string, size_t> at;
    for (size_t chunk = 12; chunk + 8 <= head.size();) {
        const std::string name = head.substr(chunk, 4);
        at[name] = chunk + 8;
        if (name == "data")
            break;
        const uint32_t size = le32(head, chunk + 4);
        chunk += 8 + size + (size & 1);
    }
    return at;
}

// What a plain 44-byte header says of the file: the RIFF size is all but its
// first 8 bytes, and the sound is all after the header but a pad byte.
void expect_header_counts(const std::string& path)
{
    const std::string head = head_of(path);
    const long long size = size_of(path);
    ASSERT_EQ(head.compare(36, 4, "data"), 0) << "not a plain header";
    EXPECT_EQ(le32(head, 4), size - 8);
    const long long data = le32(head, 40);
    EXPECT_EQ(data + (data & 1), size - 44);
}

struct append_case {
    const char* name;
    std::string first; // the clip that creates the file, in its own format
    std::vector<std::string> format;
};

class VplayAppends : public VplayRecords, public testing::WithParamInterface<append_case> {};

// One vplay after another into a missing file makes byte for byte the file
// one vplay writes of all of them: later clips converted to the first's format.
TEST_P(VplayAppends, LikeOneRecordingOfAll)
{
    const append_case& c = GetParam();
    ASSERT_TRUE(make_tone_clip(dir.file(c.first), c.format, {{0.2, 440, 0.5}, {0.2, 550, 0.5}, {0.2, 660, 0.5}}));
    ASSERT_TRUE(make_tone_clip(dir.file("b.voc"), {"-r", "11025", "-c", "1", "-b", "8", "-e", "unsigned-integer"},
                               {{0.3, 300, 0.5}}));
    ASSERT_TRUE(make_tone_clip(dir.file("c.flac"), {"-r", "44100", "-c", "2", "-b", "16"},
                               {{0.25, 700, 0.25}, {0.25, 800, 0.25}}));
    const std::vector<std::string> clips = {c.first, "b.voc", "c.flac"};
    for (const std::string& clip : clips) {
        const run_result r = vplay({"/q", clip}, "+" + dir.file("list.wav"));
        EXPECT_EQ(r.status, 0) << clip << ": " << r.err;
        EXPECT_EQ(r.err, "") << clip;
    }
    std::vector<std::string> all = {"/q"};
    all.insert(all.end(), clips.begin(), clips.end());
    ASSERT_EQ(vplay(all, "one.wav").status, 0);
    ASSERT_TRUE(dir.exists("list.wav"));
    EXPECT_EQ(dir.read("list.wav").size(), dir.read("one.wav").size());
    EXPECT_TRUE(dir.read("list.wav") == dir.read("one.wav")) << "not the bytes of one recording";
}

INSTANTIATE_TEST_SUITE_P(
    FirstClips, VplayAppends,
    testing::Values(
        // An odd number of bytes, so the pad byte is written over and written anew.
        append_case{"voc_8bit_mono", "a.voc", {"-r", "8000", "-c", "1", "-b", "8", "-e", "unsigned-integer"}},
        append_case{"wav_16bit_stereo", "a.wav", {"-r", "22050", "-c", "2", "-b", "16"}},
        // Extensible format and a fact chunk that counts the frames.
        append_case{"flac_24bit_three_channels", "a.flac", {"-r", "44100", "-c", "3", "-b", "24"}}),
    by_name());

// An empty file (`: > list.wav`) holds nothing to keep: it is written anew.
TEST_F(VplayRecords, AnEmptyFileIsWrittenAnew)
{
    ASSERT_TRUE(make_tone_clip(dir.file("a.voc"), VOC_8BIT_MONO, {{0.2, 440, 0.5}}));
    dir.write("list.wav", "");
    ASSERT_EQ(vplay({"/q", "a.voc"}, "one.wav").status, 0);
    const run_result r = vplay({"/q", "a.voc"}, "+list.wav");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(dir.read("list.wav") == dir.read("one.wav"));
}

// A file made elsewhere in 32-bit float stays float; what is appended is heard after what was there.
TEST_F(VplayRecords, AFloatFileKeepsItsFormat)
{
    ASSERT_TRUE(make_tone_clip(dir.file("list.wav"), {"-r", "8000", "-c", "1", "-e", "floating-point", "-b", "32"},
                               {{0.3, 440, 0.5}}, 0.1));
    ASSERT_TRUE(make_tone_clip(dir.file("a.voc"), {"-r", "16000", "-c", "2", "-b", "16", "-e", "signed-integer"},
                               {{0.2, 660, 0.25}, {0.2, 660, 0.25}}));
    const run_result r = vplay({"/q", "a.voc"}, "+list.wav");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(run("/usr/bin/soxi", {"-e", dir.file("list.wav")}).out, "Floating Point PCM\n");
    EXPECT_EQ(run("/usr/bin/soxi", {"-r", dir.file("list.wav")}).out, "8000\n");
    ASSERT_EQ(run("/usr/bin/sox", {dir.file("list.wav"), "-b", "16", dir.file("check.wav")}).status, 0);
    expect_heard(bursts_in(read_wav(dir.file("check.wav")), 0), {{0.3, 440, 0.5}, {0.2, 660, 0.25}});
}

struct refusal_case {
    const char* name;
    std::string reason;
};

class VplayRefusesToAppend : public VplayRecords, public testing::WithParamInterface<refusal_case> {
protected:
    // list.wav as each case has it.
    void make_refused() const
    {
        const std::string name = GetParam().name;
        if (name == "text") {
            dir.write("list.wav", "not a sound at all\n");
        } else if (name == "ima_adpcm") {
            ASSERT_TRUE(
                make_tone_clip(dir.file("list.wav"), {"-r", "8000", "-c", "1", "-e", "ima-adpcm"}, {{0.2, 440, 0.5}}));
        } else if (name == "chunk_after_the_sound") {
            const std::string sound(800, '\x80');
            const std::string list = "LIST" + le32_bytes(4) + "INFO";
            dir.write("list.wav",
                      "RIFF" + le32_bytes(36 + 800 + 12) + wav_header(8000, 1, 8, 800).substr(8) + sound + list);
        }
    }
};

// A file that is no WAV vplay can append to: one line, status 1, and the file as it was.
TEST_P(VplayRefusesToAppend, LeavesTheFileAsItWas)
{
    ASSERT_TRUE(make_tone_clip(dir.file("a.voc"), VOC_8BIT_MONO, {{0.1, 440, 0.5}}));
    make_refused();
    const std::string before = dir.read("list.wav");
    const run_result r = vplay({"/q", "a.voc", "a.voc"}, "+list.wav");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vplay: list.wav: not a WAV file vplay can append to (" + GetParam().reason + ")\n");
    EXPECT_TRUE(dir.read("list.wav") == before);
}

INSTANTIATE_TEST_SUITE_P(Files, VplayRefusesToAppend,
                         testing::Values(refusal_case{"text", "no RIFF WAVE header"},
                                         refusal_case{"ima_adpcm",
                                                      "its sound is neither 8, 16, 24 or 32-bit PCM nor 32-bit float"},
                                         refusal_case{"chunk_after_the_sound", "its sound does not end the file"}),
                         by_name());

struct append_setting_case {
    const char* name;
    std::string driver, device;
    std::string message;
};

class VplayAppendSettings : public VplayRecords, public testing::WithParamInterface<append_setting_case> {};

// AUDIODEV=+ appends with the wav driver alone, and names a file.
TEST_P(VplayAppendSettings, AreOneLineAndStatusOne)
{
    ASSERT_TRUE(make_tone_clip(dir.file("a.voc"), VOC_8BIT_MONO, {{0.1, 440, 0.5}}));
    const run_result r = vplay({"/q", "a.voc"}, GetParam().device, GetParam().driver);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, GetParam().message);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.voc"});
}

INSTANTIATE_TEST_SUITE_P(
    Settings, VplayAppendSettings,
    testing::Values(append_setting_case{"no_driver", "", "+list.wav",
                                        "vplay: AUDIODEV=+list.wav: only a WAV file can be appended to "
                                        "(set AUDIODRIVER=wav)\n"},
                    append_setting_case{"another_file_type", "aiff", "+list.aiff",
                                        "vplay: AUDIODEV=+list.aiff: only a WAV file can be appended to "
                                        "(set AUDIODRIVER=wav)\n"},
                    append_setting_case{"no_file_named", "wav", "+",
                                        "vplay: AUDIODEV=+: no file named to append to\n"}),
    by_name());

// The README's recipe: vimmor -l records every song of the list into one
// file, each played by a vplay of its own from the player's directory, and
// songs whose names look like vplay's options are played as the files they are.
TEST(VplayFromVimmor, RecordsTheListIntoOneFile)
{
    NOT_UNDER_WINE(VIMMOR_PLAYING_OWN_VPLAY);
    NEED(SOX);
    temp_dir dir;
    dir.mkdir("sb");
    dir.copy_in(VPLAY, "sb/vplay");
    const std::vector<std::string> songs = {"-loud.voc", "-h", "--version", "-q", "--"};
    std::string config = "sb/vplay\n";
    for (size_t i = 0; i < songs.size(); ++i) {
        ASSERT_TRUE(make_tone_clip(dir.file("sb/clip.voc"), VOC_8BIT_MONO,
                                   {{0.1, 300 + 100.0 * static_cast<double>(i), 0.5}}, 0.05));
        ASSERT_EQ(std::rename(dir.file("sb/clip.voc").c_str(), dir.file("sb/" + songs[i]).c_str()), 0);
        config += songs[i] + "\n";
    }
    dir.write("VIMMOR.CFG", config);
    run_options options;
    options.cwd = dir.path();
    options.env = {{"AUDIODRIVER", "wav"}, {"AUDIODEV", "+" + dir.file("list.wav")}};
    const run_result r = run(VIMMOR, {"-l"}, options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");

    std::vector<std::string> all = {"/q"};
    all.insert(all.end(), songs.begin(), songs.end());
    options.cwd = dir.file("sb");
    options.env = {{"AUDIODRIVER", "wav"}, {"AUDIODEV", dir.file("one.wav")}};
    ASSERT_EQ(run(VPLAY, all, options).status, 0);
    ASSERT_TRUE(dir.exists("list.wav"));
    EXPECT_TRUE(dir.read("list.wav") == dir.read("one.wav")) << "not one recording of the whole list";
    std::vector<tone> heard;
    for (size_t i = 0; i < songs.size(); ++i)
        heard.push_back({0.1, 300 + 100.0 * static_cast<double>(i), 0.5});
    expect_heard(bursts_in(read_wav(dir.file("list.wav")), 0), heard);
}

// A WAV file counts its bytes in 32 bits. Past that libsox wrote a header
// that said 2 GiB of an 8.6 GB file; now the file stops where the format
// does (this writes 4 GiB), says so once, and the later file is not tried.
TEST_F(VplayRecords, AWavFileStopsAtFourGibibytes)
{
    // A moment of 16-bit stereo sets the output's format (fewer samples to
    // write than 8-bit mono for the same bytes), then hours of silence.
    voc_writer big;
    big.new_format(44100, 16, 2, 4, std::string(4, '\0'));
    big.repeat(65534);
    big.silence(65536, 131).silence(65536, 131);
    big.repeat_end();
    dir.write("big.voc", big.file());
    ASSERT_TRUE(make_tone_clip(dir.file("a.voc"), VOC_8BIT_MONO, {{0.1, 440, 0.5}}));
    run_options options;
    options.cwd = dir.path();
    options.env = {{"AUDIODRIVER", "wav"}, {"AUDIODEV", "out.wav"}};
    options.timeout_ms = 300000;
    const run_result r = run(VPLAY, {"/q", "big.voc", "a.voc"}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vplay: big.voc: playing failed on out.wav (wav): the file is full: a WAV file holds 4 GiB at "
                     "most\n");
    // Every whole frame the 32-bit RIFF size can count after the 44-byte header.
    EXPECT_EQ(size_of(dir.file("out.wav")), 44 + (0xffffffffLL - 36) / 4 * 4);
    expect_header_counts(dir.file("out.wav"));
    std::remove(dir.file("out.wav").c_str());
}

// Appending stops there too. The file is sparse: it takes no room on disk.
TEST_F(VplayRecords, AnAppendedFileStopsAtFourGibibytes)
{
    constexpr uint32_t ROOM = 100; // frames of 8-bit mono left before the bound
    constexpr uint32_t HELD = 0xffffffff - 36 - 1 - ROOM;
    dir.write("list.wav", wav_header(8000, 1, 8, HELD));
    ASSERT_EQ(truncate(dir.file("list.wav").c_str(), 44 + static_cast<off_t>(HELD)), 0);
    ASSERT_TRUE(make_tone_clip(dir.file("a.voc"), VOC_8BIT_MONO, {{0.1, 440, 0.5}}));
    const run_result r = vplay({"/q", "a.voc", "a.voc"}, "+list.wav");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vplay: a.voc: playing failed on list.wav (wav): the file is full: a WAV file holds 4 GiB at "
                     "most\n");
    EXPECT_EQ(size_of(dir.file("list.wav")), 44 + static_cast<long long>(HELD) + ROOM);
    expect_header_counts(dir.file("list.wav"));
}

// What sox writes to a pipe has a length it could not know, past the file's
// end: the sound is counted from the file's length, and appended to.
TEST_F(VplayRecords, AStreamedHeaderIsCountedFromTheFilesLength)
{
    run_options options;
    options.cwd = dir.path();
    const run_result streamed =
        run("/bin/sh", {"-c", "/usr/bin/sox -q -n -r 8000 -b 16 -t wav - synth 0.2 sine 440 | cat"}, options);
    ASSERT_EQ(streamed.status, 0);
    dir.write("list.wav", streamed.out);
    ASSERT_NE(le32(streamed.out, 40), streamed.out.size() - 44) << "sox now knows the length";
    ASSERT_TRUE(make_tone_clip(dir.file("a.voc"), VOC_8BIT_MONO, {{0.1, 440, 0.5}}));
    const run_result r = vplay({"/q", "a.voc"}, "+list.wav");
    EXPECT_EQ(r.status, 0) << r.err;
    expect_header_counts(dir.file("list.wav"));
    EXPECT_EQ(size_of(dir.file("list.wav")), static_cast<long long>(streamed.out.size()) + 1600);
}

struct cut_case {
    const char* name;
    int signal;
    bool appending; // to a file that was there; else a new one
};

class VplayCutShort : public VplayRecords, public testing::WithParamInterface<cut_case> {};

// A recording ended by a signal while a clip plays: SIGINT, SIGTERM and SIGHUP
// leave a header that counts what reached the file; after SIGKILL (or a power
// cut) the next append counts the sound from the file's length. Either way
// the next append goes on from there.
TEST_P(VplayCutShort, IsCountedAndAppendedTo)
{
    const cut_case& c = GetParam();
    ASSERT_TRUE(make_tone_clip(dir.file("first.wav"), {"-r", "8000", "-c", "1", "-b", "16"}, {{0.2, 440, 0.5}}));
    ASSERT_TRUE(make_tone_clip(dir.file("long.wav"), {"-r", "8000", "-c", "1", "-b", "16"}, {{30, 550, 0.5}}));
    if (c.appending)
        dir.write("list.wav", dir.read("first.wav"));
    const long long before = size_of(dir.file("list.wav"));
    const long long cut =
        cut_short("long.wav", (c.appending ? "+" : "") + dir.file("list.wav"), c.signal, std::max(before, 0LL));
    ASSERT_GE(cut, std::max(before, 0LL) + 60000);
    if (c.signal != SIGKILL)
        expect_header_counts(dir.file("list.wav"));

    const run_result r = vplay({"/q", "first.wav"}, "+" + dir.file("list.wav"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    expect_header_counts(dir.file("list.wav"));
    const long long whole = size_of(dir.file("list.wav"));
    EXPECT_EQ(whole, (cut - 44) / 2 * 2 + 44 + 3200);
    const recording heard = read_wav(dir.file("list.wav"));
    EXPECT_EQ(static_cast<long long>(heard.samples.size()), (whole - 44) / 2);
}

INSTANTIATE_TEST_SUITE_P(Signals, VplayCutShort,
                         testing::Values(cut_case{"interrupt", SIGINT, false}, cut_case{"terminate", SIGTERM, false},
                                         cut_case{"hang_up", SIGHUP, false}, cut_case{"kill", SIGKILL, false},
                                         cut_case{"interrupt_appending", SIGINT, true},
                                         cut_case{"terminate_appending", SIGTERM, true},
                                         cut_case{"hang_up_appending", SIGHUP, true},
                                         cut_case{"kill_appending", SIGKILL, true}),
                         by_name());

// Float sound is counted in frames in a fact chunk too: the guard finds that
// chunk in the header libsox wrote when the signal comes, and counts there
// the frames that reached the file.
TEST_F(VplayRecords, ACutFloatFileCountsItsFramesInItsFactChunk)
{
    ASSERT_TRUE(make_tone_clip(dir.file("long.wav"), {"-r", "8000", "-c", "1", "-b", "32", "-e", "floating-point"},
                               {{30, 550, 0.5}}));
    const long long cut = cut_short("long.wav", dir.file("list.wav"), SIGINT);
    ASSERT_GE(cut, 60000);
    const std::string head = head_of(dir.file("list.wav"), 128);
    const std::map<std::string, size_t> at = chunks_of(head);
    ASSERT_TRUE(at.count("fact") == 1 && at.count("data") == 1) << "no fact chunk before the sound";
    EXPECT_EQ(le32(head, 4), cut - 8);
    const long long data = le32(head, at.at("data") - 4);
    EXPECT_EQ(data, cut - static_cast<long long>(at.at("data")));
    EXPECT_EQ(le32(head, at.at("fact")), data / 4);
}

struct library_case {
    const char* name;
    std::string driver;
    bool loads_libpulse;
};

class VplayLibraries : public VplayRecords, public testing::WithParamInterface<library_case> {};

// libpulse is loaded when the sound server is tried, and a file output never
// pays for it (the loader names each library it loads).
TEST_P(VplayLibraries, LibpulseOnlyForTheSoundServer)
{
    ASSERT_TRUE(make_tone_clip(dir.file("a.voc"), VOC_8BIT_MONO, {{0.1, 440, 0.5}}));
    const run_result r = vplay({"/q", "a.voc"}, "out.wav", GetParam().driver, {{"LD_DEBUG", "files"}});
    EXPECT_EQ(r.err.find("libpulse.so") != std::string::npos, GetParam().loads_libpulse) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Outputs, VplayLibraries,
                         testing::Values(library_case{"wav_file", "wav", false},
                                         library_case{"sound_server", "pulseaudio", true}),
                         by_name());

} // namespace
