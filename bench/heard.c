/* Checks a recording of interleaved rounds for clips heard whole.
 *
 *   heard RECORDING.wav RUNS.log CLIP_MS
 *
 * The recording (16-bit mono WAV, from the null sink's monitor) holds what
 * every run played, each the same clip: a 1 kHz tone whose last 10 ms are
 * twice as loud. RUNS.log is interleave's INTERLEAVE_LOG: when each run
 * started and ended. The recording is placed against those times where the
 * most of its bursts fall inside a run, and each run gets the sound inside
 * it. For each command it prints, tab-separated: the runs whose loud end was
 * heard (at least 8.5 ms of it, ending the sound), the runs heard at the
 * clip's length within 1 ms, the runs with a silence inside, and the
 * shortest and longest sound in ms. A PulseAudio null sink may drop up to
 * one block of a clip's start from its monitor, for every player alike, so
 * there only the end tells.
 */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { MAX_COMMANDS = 8, MAX_RUNS = 8000, MAX_BURSTS = 20000 };

struct burst {
    double start, end; /* ms from the recording's start */
    int whole_end;
};

struct run {
    int command;
    double start, end; /* ms, monotonic clock */
};

static struct burst bursts[MAX_BURSTS];
static struct run runs[MAX_RUNS];
static int burst_count, run_count;

static uint32_t le(const unsigned char* p, int n)
{
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

static int read_bursts(const char* path)
{
    FILE* f = fopen(path, "rb");
    if (f == NULL)
        return 0;
    fseek(f, 0, SEEK_END);
    const long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    unsigned char* bytes = malloc((size_t)size);
    if (bytes == NULL || fread(bytes, 1, (size_t)size, f) != (size_t)size)
        return 0;
    fclose(f);
    /* A recorder stopped hard leaves the data chunk's size unset. */
    long at = 12, data = -1, length = 0;
    uint32_t rate = 0;
    while (at + 8 <= size) {
        const uint32_t chunk = le(bytes + at + 4, 4);
        if (memcmp(bytes + at, "fmt ", 4) == 0)
            rate = le(bytes + at + 12, 4);
        if (memcmp(bytes + at, "data", 4) == 0) {
            data = at + 8;
            length = chunk == 0 || data + (long)chunk > size ? size - data : (long)chunk;
            break;
        }
        at += 8 + (long)chunk + (chunk & 1);
    }
    if (data < 0 || rate == 0)
        return 0;
    const long frames = length / 2;
    const int16_t* s = (const int16_t*)(bytes + data);
    const int sound = (int)(0.05 * 32768), loud = (int)(0.375 * 32768);
    const long gap = (long)(0.005 * rate); /* a silence this long ends a burst */
    const double ms = 1000.0 / rate;
    for (long i = 0; i < frames && burst_count < MAX_BURSTS;) {
        while (i < frames && abs(s[i]) <= sound)
            ++i;
        if (i == frames)
            break;
        const long first = i;
        long last = i, loud_first = -1, loud_last = -1;
        for (; i < frames && i - last <= gap; ++i)
            if (abs(s[i]) > sound) {
                last = i;
                if (abs(s[i]) > loud) {
                    if (loud_first < 0 || i - loud_last > gap)
                        loud_first = i;
                    loud_last = i;
                }
            }
        struct burst* b = &bursts[burst_count++];
        b->start = first * ms;
        b->end = (last + 1) * ms;
        b->whole_end = loud_first >= 0 && (loud_last + 1 - loud_first) * ms >= 8.5 && (last - loud_last) * ms <= 1.0;
    }
    free(bytes);
    return 1;
}

/* The run a moment falls in, or -1; the runs are in order of time. */
static int run_at(double t)
{
    int lo = 0, hi = run_count - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        if (t < runs[mid].start)
            hi = mid - 1;
        else if (t > runs[mid].end)
            lo = mid + 1;
        else
            return mid;
    }
    return -1;
}

static int inside(double offset)
{
    int n = 0;
    for (int b = 0; b < burst_count; ++b) {
        const int r = run_at(bursts[b].start + offset);
        n += r >= 0 && bursts[b].end + offset <= runs[r].end;
    }
    return n;
}

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: heard RECORDING.wav RUNS.log CLIP_MS\n");
        return 2;
    }
    const double clip_ms = atof(argv[3]);
    FILE* log = fopen(argv[2], "r");
    int commands = 0;
    while (log != NULL && run_count < MAX_RUNS &&
           fscanf(log, "%d %lf %lf", &runs[run_count].command, &runs[run_count].start, &runs[run_count].end) == 3) {
        if (runs[run_count].command < 0 || runs[run_count].command >= MAX_COMMANDS)
            return 2;
        if (runs[run_count].command >= commands)
            commands = runs[run_count].command + 1;
        ++run_count;
    }
    if (run_count == 0 || !read_bursts(argv[1])) {
        fprintf(stderr, "heard: cannot read %s and %s\n", argv[1], argv[2]);
        return 2;
    }
    if (burst_count == 0) {
        printf("silence\n");
        return 1;
    }
    /* The recording started before the first run, so its first sound is the
     * first run's: try each placement that puts it there, in 0.5 ms steps,
     * and keep the middle of the best ones. */
    double best_from = 0, best_to = 0;
    int best = -1;
    for (double o = runs[0].start - bursts[0].start; o <= runs[0].end - bursts[0].start; o += 0.5) {
        const int n = inside(o);
        if (n > best) {
            best = n;
            best_from = best_to = o;
        } else if (n == best && o - best_to <= 0.5)
            best_to = o;
    }
    const double offset = (best_from + best_to) / 2;
    int ends[MAX_COMMANDS] = {0}, exact[MAX_COMMANDS] = {0}, broken[MAX_COMMANDS] = {0}, heard[MAX_COMMANDS] = {0};
    double shortest[MAX_COMMANDS], longest[MAX_COMMANDS] = {0};
    for (int c = 0; c < MAX_COMMANDS; ++c)
        shortest[c] = 1e9;
    for (int r = 0, b = 0; r < run_count; ++r) {
        int n = 0, last = -1;
        double from = 0;
        for (; b < burst_count && bursts[b].start + offset <= runs[r].end; ++b)
            if (bursts[b].start + offset >= runs[r].start) {
                if (n++ == 0)
                    from = bursts[b].start;
                last = b;
            }
        const int c = runs[r].command;
        if (n == 0)
            continue;
        const double span = bursts[last].end - from;
        ++heard[c];
        ends[c] += bursts[last].whole_end;
        exact[c] += fabs(span - clip_ms) <= 1.0;
        broken[c] += n > 1;
        shortest[c] = span < shortest[c] ? span : shortest[c];
        longest[c] = span > longest[c] ? span : longest[c];
    }
    for (int c = 0; c < commands; ++c)
        printf("%d\t%d\t%d\t%d\t%.1f\t%.1f\n", heard[c], ends[c], exact[c], broken[c], heard[c] ? shortest[c] : 0,
               longest[c]);
    return 0;
}
