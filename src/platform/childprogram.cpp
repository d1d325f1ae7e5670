#include "platform/childprogram.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/fileresult.h"
#include "platform/spawn.h"

namespace platform {

namespace {

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

ChildProgram::~ChildProgram() { stop(); }

int ChildProgram::start(const std::string& program, const std::vector<std::string>& args,
                        const std::string& folder, uint64_t fileSizeLimit) {
  // A program that ends before it has read all it was given makes the
  // door's write fail (EPIPE) rather than end the door.
  ::signal(SIGPIPE, SIG_IGN);
  int pin[2], pout[2], perr[2];
  if (::pipe2(pin, O_CLOEXEC) != 0) return dosErrorFromErrno(errno);
  if (::pipe2(pout, O_CLOEXEC) != 0) {
    const int code = dosErrorFromErrno(errno);
    ::close(pin[0]), ::close(pin[1]);
    return code;
  }
  if (::pipe2(perr, O_CLOEXEC) != 0) {
    const int code = dosErrorFromErrno(errno);
    ::close(pin[0]), ::close(pin[1]), ::close(pout[0]), ::close(pout[1]);
    return code;
  }
  const int pid = startChild([&]() {
    ::dup2(pin[0], STDIN_FILENO);
    ::dup2(pout[1], STDOUT_FILENO);
    ::dup2(perr[1], STDERR_FILENO);
    ::close_range(3, ~0U, 0);  // the caller's line and every other file stay the door's
    // A write past the limit fails (EFBIG) rather than ending the program
    // unseen, so that the program reports it and ends.
    ::signal(SIGXFSZ, SIG_IGN);
    if (fileSizeLimit > 0) {
      struct rlimit limit{rlim_t(fileSizeLimit), rlim_t(fileSizeLimit)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    execProgram(program, args, folder, {}, -1);
    return 127;
  });
  ::close(pin[0]), ::close(pout[1]), ::close(perr[1]);
  if (pid < 0) {
    ::close(pin[1]), ::close(pout[0]), ::close(perr[0]);
    return dosErrorFromErrno(EAGAIN);
  }
  pid_ = pid;
  in_ = pin[1], out_ = pout[0], err_ = perr[0];
  for (int fd : {in_, out_, err_}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  reaped_ = false;
  return 0;
}

void ChildProgram::closeInput() { closeFd(in_); }
void ChildProgram::closeOutput() { closeFd(out_); }
void ChildProgram::closeError() { closeFd(err_); }

bool ChildProgram::ended(int& code) {
  if (pid_ < 0) return false;
  if (!reaped_) {
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(pid_, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return false;
    reaped_ = true;
    code_ = r == pid_ ? exitCodeOf(status) : -1;
  }
  code = code_;
  return true;
}

void ChildProgram::stop() {
  int code = 0;
  if (pid_ >= 0 && !ended(code)) {
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 200 && !ended(code); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!ended(code)) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      reaped_ = true;
      code_ = 128 + SIGKILL;
    }
  }
  closeInput();
  closeOutput();
  closeError();
}

}  // namespace platform
