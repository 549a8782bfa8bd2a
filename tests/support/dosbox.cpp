// Running a batch in DOSBox and reading back what its programs left.
#include "support/dosbox.h"

#include <cstdlib>
#include <sstream>

// Collects DOS command lines, runs them all in one DOSBox start and reads the results back from
// files on the mounted folders. The constructor lays out drive C:, line() and run() only queue
// text, and start() writes the queue as TEST.BAT and waits for it to end. After that result(),
// plays() and heard() look at what was left on disk. The number run() returns ties a queued
// command to its two result files.
std::string dos_build()
{
    const char* build = std::getenv("VIMMOR_DOS_BUILD");
    return build != nullptr ? build : "";
}

dosbox_batch::dosbox_batch()
{
    c.mkdir("TOOLS");
    c.mkdir("R");
    // The programs are copied in, so what a batch does to its drive never touches the build
    // directory.
    c.copy_in(dos_build() + "/VIMMOR.COM", "VIMMOR.COM", 0644);
    for (const char* tool : {"RUN.COM", "STANDIN.COM", "SCREEN.COM", "KEYS.COM"})
        c.copy_in(dos_build() + "/" + tool, std::string("TOOLS/") + tool, 0644);
    lines.push_back("@echo off");
}

void dosbox_batch::line(const std::string& command)
{
    lines.push_back(command);
}

int dosbox_batch::run(const std::string& command, const std::string& input)
{
    // Numbers start at 1 and name the files: the first case leaves C:\R\1.ST and C:\R\1.OUT, which
    // result(1) reads as R/1.ST and R/1.OUT.
    const int number = ++cases;
    const std::string name = "C:\\R\\" + std::to_string(number);
    std::string line = "C:\\TOOLS\\RUN.COM " + name + ".ST " + command + " > " + name + ".OUT";
    if (!input.empty())
        line += " < " + input;
    lines.push_back(line);
    return number;
}

bool dosbox_batch::start(int timeout_ms)
{
    std::string batch;
    for (const std::string& l : lines)
        batch += l + "\r\n";
    // Without this DOSBox would stay at its prompt after the last case and start() would run into
    // its timeout.
    batch += "exit\r\n";
    c.write("TEST.BAT", batch);
    // No window, no sound device unless one is recorded, the fastest the
    // host allows; the batch ends DOSBox.
    std::string sound = "[mixer]\nnosound=true\n";
    run_options options;
    options.env = {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}, {"HOME", home.path()}};
    if (!sbtype.empty()) {
        // SDL's disk audio writes exactly what the mixer plays, 44.1 kHz 16-bit
        // stereo; with its default delay it starves the mixer, which then squeezes the sound.
        sound = "[mixer]\nrate=44100\nblocksize=1024\n[sblaster]\nsbtype=" + sbtype + "\n";
        // The whole list is replaced, so HOME is named again to keep DOSBox on its own settings
        // folder.
        options.env = {{"SDL_VIDEODRIVER", "dummy"},
                       {"SDL_AUDIODRIVER", "disk"},
                       {"SDL_DISKAUDIOFILE", home.file("heard.raw")},
                       {"SDL_DISKAUDIODELAY", "23"},
                       {"HOME", home.path()}};
    }
    home.write("dosbox.conf", "[sdl]\noutput=surface\n[dosbox]\nmemsize=16\n[cpu]\ncycles=max\n" + sound +
                                  "[speaker]\npcspeaker=false\n[autoexec]\n"
                                  "mount c \"" +
                                  c.path() + "\"\nmount d \"" + d.path() + "\"\nc:\nC:\\TEST.BAT\n");
    options.cwd = home.path();
    options.timeout_ms = timeout_ms;
    // The :: is needed, since the member run() hides the free function.
    const run_result r = ::run("/usr/bin/dosbox", {"-conf", home.file("dosbox.conf")}, options);
    return !r.timed_out && r.status == 0;
}

recording dosbox_batch::heard() const
{
    recording r;
    r.rate = 44100;
    r.channels = 2;
    if (!home.exists("heard.raw"))
        return r;
    const std::string bytes = home.read("heard.raw");
    // A lone last byte, half a sample, is left out.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // Low byte first. The unsigned casts stop a byte above 0x7F from spreading its sign over
        // the other: 00 80 becomes -32768, then -1.0.
        const auto value =
            static_cast<int16_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8);
        r.samples.push_back(static_cast<float>(value) / 32768.0f);
    }
    return r;
}

dos_result dosbox_batch::result(int case_number) const
{
    dos_result result;
    const std::string name = "R/" + std::to_string(case_number);
    // Read before the status is looked for, so output is kept even when no status file was
    // written.
    if (c.exists(name + ".OUT"))
        result.out = c.read(name + ".OUT");
    if (!c.exists(name + ".ST"))
        return result;
    std::istringstream status(c.read(name + ".ST"));
    int code = -1;
    int termination = -1;
    // Both numbers must parse, otherwise both stay -1.
    if (status >> code >> termination) {
        result.status = code;
        result.termination = termination;
    }
    return result;
}

std::vector<dos_play> dosbox_batch::plays() const
{
    std::vector<dos_play> out;
    if (!c.exists("PLAYED.LOG"))
        return out;
    const std::string log = c.read("PLAYED.LOG");
    // NAME|TAIL|DIR|FREE CR LF, the tail byte for byte (it holds no '|').
    size_t at = 0;
    // A record cut short ends the reading, and the complete ones before it are returned.
    while (at < log.size()) {
        dos_play play;
        for (std::string* field : {&play.program, &play.tail, &play.dir}) {
            const size_t bar = log.find('|', at);
            if (bar == std::string::npos)
                return out;
            *field = log.substr(at, bar - at);
            at = bar + 1;
        }
        // Searched for only after the third bar, so a carriage return inside the tail cannot end
        // the record early.
        const size_t end = log.find("\r\n", at);
        if (end == std::string::npos)
            return out;
        play.free_bytes = std::atol(log.substr(at, end - at).c_str());
        at = end + 2;
        out.push_back(play);
    }
    return out;
}
