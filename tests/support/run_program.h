// Test and benchmark support: runs a program without a shell and waits for
// it. The exit status is returned, or -1 when the program did not start or
// did not end normally.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace run_program_detail {

inline int wait_for(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// args as the null-ended array that spawn takes.
inline std::vector<char*> argv_of(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

}  // namespace run_program_detail

// args[0], looked up in PATH, with the caller's standard output and error.
inline int run_program(const std::vector<std::string>& args)
{
    std::vector<char*> argv = run_program_detail::argv_of(args);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return run_program_detail::wait_for(pid);
}

// The same with standard output and error collected into *text, or thrown
// away when text is null.
inline int run_program_collecting(const std::vector<std::string>& args, std::string* text = nullptr)
{
    std::vector<char*> argv = run_program_detail::argv_of(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int fds[2] = {-1, -1};
    if (text == nullptr) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    } else {
        if (pipe(fds) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            return -1;
        }
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    }
    pid_t pid;
    const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (text != nullptr) {
        close(fds[1]);
        text->clear();
        char buf[1024];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0)
            text->append(buf, size_t(n));
        close(fds[0]);
    }
    return started == 0 ? run_program_detail::wait_for(pid) : -1;
}
