// A test body run in a child process, for what would change the test
// program's own process: limits, signal masks and handlers, stderr.
#ifndef ROWVANE_TESTS_CHILD_H
#define ROWVANE_TESTS_CHILD_H

#if !defined(_WIN32)
#include <cstdio>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs `body` in a child process and returns its exit code, or 100 + the
// signal that ended it. The child reports through its exit code alone.
template <class Body>
int in_child(Body body) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        int code;
        try {
            code = body();
        } catch (...) {
            code = 91;
        }
        _exit(code);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

#endif

#endif
