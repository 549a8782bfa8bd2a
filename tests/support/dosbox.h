// DOSBox, headless, running the DOS build: one start mounts two fresh
// folders as drives C: and D:, runs a batch of cases and ends. A start costs
// most of a second and a case about a millisecond, so related cases share one.
//
//   dosbox_batch box;
//   box.c.write("VIMMOR.CFG", ...);
//   const int play = box.run("C:\\VIMMOR.COM -l");
//   ASSERT_TRUE(box.start());
//   EXPECT_EQ(box.result(play).status, 0);
//
// VIMMOR_DOS_BUILD names the DOS build (scripts/build-dos): VIMMOR.COM, and
// the tests' own programs (RUN.COM, STANDIN.COM, SCREEN.COM, KEYS.COM), put
// in C:\ and C:\TOOLS.
#pragma once

#include <string>
#include <vector>

#include "support/needs.h"
#include "support/process.h"
#include "support/sound_server.h"

inline const need DOSBOX = {"dosbox", {"/usr/bin/dosbox"}};

// The DOS build's directory, "" when none is named.
std::string dos_build();

struct dos_result {
    int status = -1;      // the exit status; -1 when the program did not run
    int termination = -1; // how it ended: 0 a normal end
    std::string out;      // its standard output, as DOS wrote it (CR LF)
};

// What the stand-in player recorded of one run: the file DOS ran, the
// command tail byte for byte, its drive and directory, and the largest free
// memory block while it ran.
struct dos_play {
    std::string program;
    std::string tail;
    std::string dir;
    long free_bytes = 0;
};

class dosbox_batch {
public:
    dosbox_batch();
    dosbox_batch(const dosbox_batch&) = delete;
    dosbox_batch& operator=(const dosbox_batch&) = delete;

    temp_dir c; // drive C:
    temp_dir d; // drive D:

    // The Sound Blaster DOSBox emulates (sb1, sb2, sbpro1, sbpro2, sb16, none),
    // set before start(); when set, what the card plays is recorded and
    // heard() returns it. Unset, DOSBox has no sound.
    std::string sbtype;
    recording heard() const;

    // A line of the batch, as typed at the DOS prompt.
    void line(const std::string& command);
    // Runs a command line through RUN.COM, with a file of C: as its input
    // when one is named; its status and output are read back by the number returned.
    int run(const std::string& command, const std::string& input = "");
    // Starts DOSBox and waits for the batch to end; false when it did not end in time.
    bool start(int timeout_ms = 60000);
    dos_result result(int case_number) const;

    // The stand-in player's records so far, from C:\PLAYED.LOG.
    std::vector<dos_play> plays() const;

private:
    temp_dir home; // DOSBox's own settings, kept out of the real home
    std::vector<std::string> lines;
    int cases = 0;
};
