// Running a program as a child for the whole-program tests: explicit argv
// (no shell), optional working directory, extra and removed environment
// variables, both output streams collected, the exit status as the shell
// would see it, a time limit after which the child is killed, and optional
// resource limits (address space, CPU seconds) set in the child before it
// starts. The child starts with SIGINT and SIGTERM at their default actions,
// whatever the test runner was started with.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

// Limits of 0 are not set. A child over its CPU seconds ends by SIGXCPU (or
// SIGKILL at the hard limit, one second later).
struct ChildLimits {
  rlim_t address_space_bytes = 0;
  rlim_t cpu_seconds = 0;
};

struct ChildResult {
  int status = -1;  // exit code 0..255, or 128 + signal
  std::string out, err;
  bool timed_out = false;
};

// fork and exec with the limits set in between (posix_spawn cannot set them).
// Only async-signal-safe calls run in the child.
inline int fork_limited(const ChildLimits& limits, const std::string& cwd, char* const* argv, char* const* envp,
                        const int out_pipe[2], const int err_pipe[2], pid_t* pid) {
  const pid_t child = fork();
  if (child < 0) return errno;
  if (child == 0) {
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
    const int in = open("/dev/null", O_RDONLY);
    if (in >= 0 && in != 0) {
      dup2(in, 0);
      close(in);
    }
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    if (limits.address_space_bytes) {
      const rlimit as = {limits.address_space_bytes, limits.address_space_bytes};
      if (setrlimit(RLIMIT_AS, &as) != 0) _exit(127);
    }
    if (limits.cpu_seconds) {
      const rlimit cpu = {limits.cpu_seconds, limits.cpu_seconds + 1};
      if (setrlimit(RLIMIT_CPU, &cpu) != 0) _exit(127);
    }
    execve(argv[0], argv, envp);
    _exit(127);
  }
  *pid = child;
  return 0;
}

// Starts args[0] (no shell) with its standard input on /dev/null and its two
// output streams on pipes whose reading ends come back in out and err; the
// variables named in unset_env are left out of its environment. 0 on
// success, else the errno of the failure (no descriptors left open).
inline int spawn_child(const std::vector<std::string>& args, const std::string& cwd,
                       const std::vector<std::string>& extra_env, pid_t* pid, int* out, int* err,
                       const ChildLimits& limits = {}, const std::vector<std::string>& unset_env = {}) {
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0) return errno;
  if (pipe(err_pipe) != 0) {
    const int error = errno;
    close(out_pipe[0]);
    close(out_pipe[1]);
    return error;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
  posix_spawn_file_actions_addclose(&actions, err_pipe[0]);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; e++) {
    std::string entry = *e;
    bool removed = false;
    for (const std::string& name : unset_env) removed = removed || entry.compare(0, name.size() + 1, name + "=") == 0;
    if (!removed) env_strings.push_back(entry);
  }
  for (const std::string& e : extra_env) env_strings.push_back(e);
  std::vector<char*> envp;
  for (std::string& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  const bool limited = limits.address_space_bytes || limits.cpu_seconds;
  const int spawned = limited ? fork_limited(limits, cwd, argv.data(), envp.data(), out_pipe, err_pipe, pid)
                              : posix_spawn(pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (spawned != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    return spawned;
  }
  *out = out_pipe[0];
  *err = err_pipe[0];
  return 0;
}

inline ChildResult run_child(const std::vector<std::string>& args, const std::string& cwd = "",
                             const std::vector<std::string>& extra_env = {}, int timeout_seconds = 120,
                             const ChildLimits& limits = {}, const std::vector<std::string>& unset_env = {}) {
  ChildResult result;
  pid_t pid = -1;
  int out = -1, err = -1;
  if (const int error = spawn_child(args, cwd, extra_env, &pid, &out, &err, limits, unset_env)) {
    result.err = std::string("cannot start ") + args[0] + ": " + std::strerror(error);
    return result;
  }
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  int open_streams = 2;
  while (open_streams > 0) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec - start.tv_sec > timeout_seconds) {
      kill(pid, SIGKILL);
      result.timed_out = true;
      break;
    }
    if (poll(fds, 2, 200) <= 0) continue;
    for (int k = 0; k < 2; k++) {
      if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char chunk[65536];
      ssize_t n = read(fds[k].fd, chunk, sizeof chunk);
      if (n > 0) {
        (k == 0 ? result.out : result.err).append(chunk, size_t(n));
      } else {
        close(fds[k].fd);
        fds[k].fd = -1;
        open_streams--;
      }
    }
  }
  for (pollfd& f : fds)
    if (f.fd >= 0) close(f.fd);
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}
