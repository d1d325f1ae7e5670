/*
 * Forks children, execs programs in them and collects how they ended. The body given to startChild
 * runs in the child, where it can call detachStandardStreams and execProgram. Its result reaches
 * the parent as an exit status through reapChild.
 */
#include "platform/spawn.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace platform {

namespace {

// A child's end as reapChild reports it; 127 is the exec that failed.
int exitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status) == 127 ? -1 : WEXITSTATUS(status);
  // SIGTERM, signal 15, gives 143.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

std::string executableFolder() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  // readlink writes no NUL, so n alone bounds the path.
  std::string path(buf, size_t(n));
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

int startChild(const std::function<int()>& body) {
  pid_t pid = ::fork();
  // _exit skips the exit handlers and stdio buffers inherited from the parent, which would
  // otherwise run and be written twice.
  if (pid == 0) ::_exit(body());
  return pid < 0 ? -1 : int(pid);
}

void execProgram(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
                 const std::vector<std::pair<std::string, std::string>>& env, int keepFd) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  if (keepFd >= 0) ::fcntl(keepFd, F_SETFD, 0);
  // The folder changes before execv, so a relative program path is looked up from there.
  if (!folder.empty() && ::chdir(folder.c_str()) != 0) return;
  for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
  ::execv(program.c_str(), argv.data());
}

void detachStandardStreams() {
  // dup2 does not copy close-on-exec, so both streams survive an exec.
  int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  ::dup2(fd, STDIN_FILENO);
  ::dup2(fd, STDOUT_FILENO);
  ::close(fd);
}

int reapChild(bool block, int& code) {
  int status = 0;
  pid_t pid;
  do {
    pid = ::waitpid(-1, &status, block ? 0 : WNOHANG);
  } while (pid < 0 && errno == EINTR);
  if (pid <= 0) return 0;
  code = exitCodeOf(status);
  return int(pid);
}

}  // namespace platform
