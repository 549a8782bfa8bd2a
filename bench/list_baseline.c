/* The least a list play must do: for five songs, enter the player's
 * directory, spawn the player and wait for it, and come back. */
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

int main(void)
{
    static const char* const songs[] = {"1.voc", "2.voc", "3.voc", "4.voc", "5.voc"};
    char saved[4096];
    if (getcwd(saved, sizeof saved) == 0)
        return 1;
    for (int i = 0; i < 5; ++i) {
        char* args[] = {(char*)"vplay", (char*)"/q", (char*)songs[i], 0};
        pid_t child;
        if (chdir("sb") != 0)
            return 1;
        if (posix_spawn(&child, "vplay", 0, 0, args, environ) == 0)
            waitpid(child, 0, 0);
        if (chdir(saved) != 0)
            return 1;
    }
    return 0;
}
