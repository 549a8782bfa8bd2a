// What a test needs from the machine beyond the build, and the Debian package
// that brings it. Without it the test is skipped with one line naming the
// package to install; under CI=true it fails instead, so that CI never passes
// by skipping.
//
//   TEST(Screen, Renders) { NEED(TMUX, PYTE); ... }
//
// NEED returns from the test (or its SetUp), like GTEST_SKIP and FAIL.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct need {
    const char* package;                 // the Debian package to install
    std::vector<const char*> programs;   // what of it the test runs
    const char* python_module = nullptr; // a module python3 must import, if any
};

inline const need SOX = {"sox", {"/usr/bin/sox", "/usr/bin/soxi"}};
inline const need TMUX = {"tmux", {"/usr/bin/tmux"}};
inline const need STRACE = {"strace", {"/usr/bin/strace"}};
inline const need PYTE = {"python3-pyte", {"/usr/bin/python3"}, "pyte"};
// The private sound servers and their recorder (support/sound_server.h).
inline const need PULSEAUDIO = {"pulseaudio", {"/usr/bin/pulseaudio"}};
inline const need PULSEAUDIO_UTILS = {"pulseaudio-utils", {"/usr/bin/pactl", "/usr/bin/parecord"}};
inline const need PIPEWIRE = {"pipewire-bin", {"/usr/bin/pipewire"}};
inline const need PIPEWIRE_PULSE = {"pipewire-pulse", {"/usr/bin/pipewire-pulse"}};
inline const need WIREPLUMBER = {"wireplumber", {"/usr/bin/wireplumber"}};
inline const need DBUS_DAEMON = {"dbus-daemon", {"/usr/bin/dbus-daemon"}};

// "" when the machine has all of them; otherwise the one line that says what
// is missing and which packages bring it.
std::string missing(const std::vector<need>& needs);

// CI=true: a missing tool is a failure.
bool in_ci();

// Skips the test, or fails it under CI=true, when `why` (from missing()) is not empty.
#define SKIP_FOR_MISSING(why)                                                                                          \
    do {                                                                                                               \
        const std::string why_missing_ = (why);                                                                        \
        if (!why_missing_.empty()) {                                                                                   \
            if (in_ci())                                                                                               \
                FAIL() << why_missing_ << " (a failure, as CI=true)";                                                  \
            GTEST_SKIP() << why_missing_;                                                                              \
        }                                                                                                              \
    } while (false)

#define NEED(...) SKIP_FOR_MISSING(missing({__VA_ARGS__}))
