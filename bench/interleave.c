/* Times commands in turn, round after round, so that whatever else the machine
 * does falls on all of them alike, and prints each one's median wall time and
 * its spread: the quartiles, then the quickest and the slowest run. Each round
 * runs them in an order of its own, shuffled the same way every time, so that
 * each follows every other about as often: a player that leaves the sound
 * server busy as it ends slows the one after it.
 *
 *   interleave ROUNDS 'command one' 'command two' ...
 *   => median  first-quartile  third-quartile  min  max  command   (tab-separated, ms)
 *
 * With INTERLEAVE_LOG=FILE it also writes there when each run started and
 * ended, one line a run: the command's number (from 0), start and end in ms
 * of the monotonic clock, so that a recording can be cut into the runs.
 *
 * Each command is split at blanks (no quoting) and started directly, with
 * leading NAME=value words added to its environment alone, as env(1) does; its
 * output goes to /dev/null. A command that fails is reported and stops the run.
 */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

enum { MAX_COMMANDS = 8, MAX_ARGS = 32, MAX_ENV = 256, MAX_ROUNDS = 1000 };

static double now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

static int by_value(const void* a, const void* b)
{
    const double x = *(const double*)a, y = *(const double*)b;
    return (x > y) - (x < y);
}

/* Of sorted values, linearly between the nearest two. */
static double quantile(const double* sorted, int n, double q)
{
    const double at = q * (n - 1);
    const int below = (int)at;
    return below + 1 < n ? sorted[below] + (at - below) * (sorted[below + 1] - sorted[below]) : sorted[below];
}

int main(int argc, char** argv)
{
    static double times[MAX_COMMANDS][MAX_ROUNDS];
    static char* args[MAX_COMMANDS][MAX_ARGS + 1];
    static char* envs[MAX_COMMANDS][MAX_ENV + MAX_ARGS + 1];
    const int rounds = argc > 1 ? atoi(argv[1]) : 0;
    const int commands = argc - 2;
    if (rounds < 1 || rounds > MAX_ROUNDS || commands < 1 || commands > MAX_COMMANDS) {
        fprintf(stderr, "usage: interleave ROUNDS COMMAND...\n");
        return 2;
    }
    for (int c = 0; c < commands; ++c) {
        int n = 0, e = 0;
        for (char* word = strtok(strdup(argv[c + 2]), " "); word != NULL && n < MAX_ARGS; word = strtok(NULL, " ")) {
            if (n == 0 && strchr(word, '=') != NULL)
                envs[c][e++] = word;
            else
                args[c][n++] = word;
        }
        args[c][n] = NULL;
        for (char** v = environ; *v != NULL && e < MAX_ENV + MAX_ARGS; ++v)
            envs[c][e++] = *v;
        envs[c][e] = NULL;
    }
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    const char* log_name = getenv("INTERLEAVE_LOG");
    FILE* log = log_name != NULL ? fopen(log_name, "w") : NULL;
    if (log_name != NULL && log == NULL) {
        perror(log_name);
        return 2;
    }
    srand(1);
    for (int r = 0; r < rounds; ++r) {
        int order[MAX_COMMANDS];
        for (int i = 0; i < commands; ++i)
            order[i] = i;
        for (int i = commands - 1; i > 0; --i) {
            const int j = rand() % (i + 1), t = order[i];
            order[i] = order[j];
            order[j] = t;
        }
        for (int i = 0; i < commands; ++i) {
            const int c = order[i];
            pid_t pid;
            int status = 0;
            const double start = now_ms();
            if (posix_spawn(&pid, args[c][0], &quiet, NULL, args[c], envs[c]) != 0 || waitpid(pid, &status, 0) < 0 ||
                !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                fprintf(stderr, "interleave: %s failed\n", argv[c + 2]);
                return 1;
            }
            const double end = now_ms();
            times[c][r] = end - start;
            if (log != NULL)
                fprintf(log, "%d\t%.3f\t%.3f\n", c, start, end);
        }
    }
    if (log != NULL)
        fclose(log);
    for (int c = 0; c < commands; ++c) {
        qsort(times[c], (size_t)rounds, sizeof times[c][0], by_value);
        printf("%.2f\t%.2f\t%.2f\t%.2f\t%.2f\t%s\n", quantile(times[c], rounds, 0.5), quantile(times[c], rounds, 0.25),
               quantile(times[c], rounds, 0.75), times[c][0], times[c][rounds - 1], argv[c + 2]);
    }
    return 0;
}
