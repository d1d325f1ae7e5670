/*
 * Starts child processes, talks to them one byte at a time over a socket pair, and learns of their
 * end. A SIGCHLD handler writes to a process-wide pipe, which turns the signal into a readable
 * descriptor for a poll loop. The loop then drains the pipe and reaps children, whose wait status
 * is folded into a single int.
 */
#include "platform/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdlib>

namespace platform {

int exitCodeOf(int status) {
  // Exit 127 becomes -1, while a child killed by SIGKILL (9) gives 128 + 9 = 137.
  if (WIFEXITED(status)) return WEXITSTATUS(status) == 127 ? -1 : WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

std::string executableFolder() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string path(buf, size_t(n));
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

int startChild(const std::function<int()>& body) {
  pid_t pid = ::fork();
  // _exit skips the exit handlers and stdio buffers copied from the parent, so buffered output is
  // not written twice.
  if (pid == 0) ::_exit(body());
  return pid < 0 ? -1 : int(pid);
}

void execProgram(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
                 const std::vector<std::pair<std::string, std::string>>& env, int keepFd) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // Clears close-on-exec, which openChildChannel sets on both ends; otherwise execv would close
  // the descriptor.
  if (keepFd >= 0) ::fcntl(keepFd, F_SETFD, 0);
  if (!folder.empty() && ::chdir(folder.c_str()) != 0) return;
  for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
  ::execv(program.c_str(), argv.data());
}

void detachStandardStreams() {
  int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  ::dup2(fd, STDIN_FILENO);
  ::dup2(fd, STDOUT_FILENO);
  ::close(fd);
}

namespace {

// Global: the child-ended signal's handler writes to it, and a handler
// reaches nothing that a run owns.
int childEndedPipe[2] = {-1, -1};

void noteChildEnded(int) {
  const int saved = errno;
  // The handler may interrupt code that is about to read errno, so it is put back.
  const char byte = 0;
  (void)!::write(childEndedPipe[1], &byte, 1);  // a full pipe has said it already
  errno = saved;
}

}  // namespace

int childEndedWakeFd() {
  if (childEndedPipe[0] >= 0) return childEndedPipe[0];
  // Non-blocking, so that a full pipe cannot hang the handler and draining stops once the pipe is
  // empty.
  if (::pipe2(childEndedPipe, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  struct sigaction sa {};
  sa.sa_handler = noteChildEnded;
  sa.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGCHLD, &sa, nullptr);
  return childEndedPipe[0];
}

// Drain first, then call reapChild until it returns 0: several ends may share one wake, and a
// child ending after the drain writes a new byte.
void drainChildEnded() {
  char buf[64];
  while (childEndedPipe[0] >= 0 && ::read(childEndedPipe[0], buf, sizeof buf) > 0) {
  }
}

int openChildChannel(int& parentEnd, int& childEnd) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return errno;
  parentEnd = fds[0];
  childEnd = fds[1];
  return 0;
}

bool sendByte(int fd, uint8_t byte) {
  for (;;) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
    ssize_t n = ::send(fd, &byte, 1, MSG_NOSIGNAL);
    if (n == 1) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

int receiveByte(int fd, int32_t timeoutMs) {
  pollfd pfd{fd, POLLIN, 0};
  for (;;) {
    int r = ::poll(&pfd, 1, timeoutMs);
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) return -2;
    uint8_t byte;
    ssize_t n = ::recv(fd, &byte, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    // A byte is 0 to 255, so it never collides with -1 or -2.
    return n == 1 ? int(byte) : -1;
  }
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
