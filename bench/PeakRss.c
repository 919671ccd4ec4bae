// SPDX-License-Identifier: GPL-3.0-or-later
/* peak_rss PROGRAM [ARG]...: runs PROGRAM as a child of this small process and prints the child's
 * peak resident memory in KiB on standard output; exits with the child's status.
 *
 * Linux hands a process that calls exec the peak mark of the memory it had before, so a
 * program started straight from a large one reports the large one's peak. Started from here,
 * the mark it inherits is this helper's own (well under 1 MB: plain C, nothing but libc). */
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2) {
        fputs("usage: peak_rss PROGRAM [ARG]...\n", stderr);
        return 2;
    }
    const pid_t pid = fork();
    if (pid < 0)
        return 126;
    if (pid == 0) {
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    if (wait4(pid, &status, 0, &usage) != pid)
        return 126;
    printf("%ld\n", usage.ru_maxrss);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 126;
}
