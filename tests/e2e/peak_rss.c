/* peak_rss FILE PROGRAM [ARG...]: runs PROGRAM and writes its peak resident memory in KiB to
   FILE; exits with PROGRAM's status (128 when a signal ended it). PROGRAM is started from this
   small process because a child started straight from a large one counts that process's memory
   in its peak (the pages it shared at its start). */
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 3) return 125;
    const pid_t pid = fork();
    if (pid < 0) return 126;
    if (pid == 0) {
        execv(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    if (wait4(pid, &status, 0, &usage) != pid) return 126;
    FILE* f = fopen(argv[1], "w");
    if (!f) return 126;
    fprintf(f, "%ld\n", usage.ru_maxrss);
    fclose(f);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}
