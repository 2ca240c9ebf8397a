// Starts Linux processes and peers; a Windows build runs its checks against
// them from outside (scripts/test-windows.sh).
#ifndef _WIN32
#include "testsupport/process.hpp"

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

// Runs a program with its three standard streams tied to pipes. The merged environment and
// argument list are built first, then posix_spawn starts the child, one poll loop feeds the input
// and collects both outputs, and last the child is waited for and its status becomes the exit
// code. RunHostTool takes the same path with no extra environment. EndedProcessId stands apart and
// forks a child only for its id.
extern char** environ;

namespace brevantis::testing {

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env, const std::string& input,
                         const std::filesystem::path& folder) {
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    // Split at the first '=', so a value may hold more of them: A=b=c gives name A and value b=c.
    auto eq = entry.find('=');
    if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [k, v] : env) merged[k] = v;
  std::vector<std::string> envStrings;
  for (const auto& [k, v] : merged) envStrings.push_back(k + "=" + v);
  // These pointers lead into envStrings, so that vector must be complete before they are taken and
  // must live until the spawn.
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  int inPipe[2], outPipe[2], errPipe[2];
  if (pipe(inPipe) || pipe(outPipe) || pipe(errPipe)) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  // Once duplicated, the originals are closed in the child. If it kept inPipe[1], it would hold
  // its own input open and never read an end of file.
  for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
    posix_spawn_file_actions_addclose(&actions, fd);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  // A program that ends before it read all its input must not take the test
  // down with SIGPIPE: the test ignores it, the program gets the default.
  static const bool pipeSignalIgnored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
  (void)pipeSignalIgnored;
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The parent gives up the child's ends. With outPipe[1] or errPipe[1] still open here, the reads
  // below would never report the end of the output.
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  if (rc != 0) throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));

  size_t written = 0;
  // Without input the program sees the end of its input at once; poll skips an entry whose
  // descriptor is negative.
  if (input.empty()) {
    close(inPipe[1]);
    inPipe[1] = -1;
  }
  ProcessResult result;
  pollfd fds[3] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}, {inPipe[1], POLLOUT, 0}};
  int open = 2;
  while (open > 0 || fds[2].fd >= 0) {
    if (poll(fds, 3, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      // A closed pipe may report POLLHUP without POLLIN; the read then returns 0 and the stream is
      // closed.
      if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP))) {
        char buf[65536];
        const ssize_t n = read(fds[i].fd, buf, sizeof buf);
        if (n <= 0) {
          close(fds[i].fd);
          fds[i].fd = -1;
          --open;
        } else {
          (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
        }
      }
    }
    if (fds[2].fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      // A program that closed its input early is no error: the unsent rest is dropped and its
      // output is still collected.
      const ssize_t n = (fds[2].revents & POLLOUT)
                            ? write(fds[2].fd, input.data() + written, input.size() - written)
                            : -1;
      if (n > 0) written += static_cast<size_t>(n);
      if (n <= 0 || written == input.size()) {
        close(fds[2].fd);
        fds[2].fd = -1;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

int EndedProcessId() {
  const pid_t child = ::fork();
  // _exit leaves out the exit handlers and stdio buffers copied from the parent, which would
  // otherwise run or be written twice.
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

std::string HostPath(const std::string& path) { return path; }

ProcessResult RunHostTool(const std::string& program, const std::vector<std::string>& args,
                          const std::string& input, const std::filesystem::path& folder) {
  return RunProcess(program, args, {}, input, folder);
}

}  // namespace brevantis::testing
#endif
