/* Times commands in turn, round after round, so that whatever else the machine
 * does falls on all of them alike, and prints each one's median wall time.
 *
 *   interleave ROUNDS 'command one' 'command two' ...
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
    for (int r = 0; r < rounds; ++r)
        for (int c = 0; c < commands; ++c) {
            pid_t pid;
            int status = 0;
            const double start = now_ms();
            if (posix_spawn(&pid, args[c][0], &quiet, NULL, args[c], envs[c]) != 0 || waitpid(pid, &status, 0) < 0 ||
                !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                fprintf(stderr, "interleave: %s failed\n", argv[c + 2]);
                return 1;
            }
            times[c][r] = now_ms() - start;
        }
    for (int c = 0; c < commands; ++c) {
        qsort(times[c], (size_t)rounds, sizeof times[c][0], by_value);
        const double median =
            rounds % 2 ? times[c][rounds / 2] : (times[c][rounds / 2 - 1] + times[c][rounds / 2]) / 2;
        printf("%.2f\t%s\n", median, argv[c + 2]);
    }
    return 0;
}
