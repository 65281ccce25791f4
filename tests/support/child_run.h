#pragma once
// Part of a test run in a forked child, for what the test process itself
// must not do (give up root, or risk blocking for ever): the child's
// standard output is taken, and a child that has not ended within the
// limit is killed, so that a hang fails the test instead of stalling it.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

namespace sw::testing_support {

struct ChildRun {
    std::string out;
    bool started = false;
    bool ended = false;  // by itself, within the limit
    int exitValue = -1;
};

// Everything a pipe yields until its writers are gone.
inline void ReadToEnd(int descriptor, std::string& out) {
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(descriptor, chunk, sizeof chunk);
        if (got > 0) {
            out.append(chunk, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            return;
        }
    }
}

// `body` returns the child's exit value. Nothing it expects reaches the
// parent: it reports through its output and exit value.
template <typename Body>
ChildRun RunInChild(Body body, unsigned limitSeconds = 60) {
    ChildRun run;
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return run;
    std::fflush(stdout);  // else the child would repeat what is still buffered
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        return run;
    }
    if (child == 0) {
        ::close(pipeEnds[0]);
        if (::dup2(pipeEnds[1], STDOUT_FILENO) < 0) ::_exit(126);
        ::signal(SIGALRM, SIG_DFL);
        ::alarm(limitSeconds);
        const int value = body();
        std::fflush(stdout);
        ::_exit(value);
    }
    run.started = true;
    ::close(pipeEnds[1]);
    ReadToEnd(pipeEnds[0], run.out);
    ::close(pipeEnds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    run.ended = WIFEXITED(status);
    if (run.ended) run.exitValue = WEXITSTATUS(status);
    return run;
}

}  // namespace sw::testing_support
