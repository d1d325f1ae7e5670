// A program that the door runs beside itself with its standard input,
// output and error on pipes, so that the door moves every byte between the
// program and the caller's line itself (the file transfers of offline mail).
#ifndef QUIL_PLATFORM_CHILDPROGRAM_H_
#define QUIL_PLATFORM_CHILDPROGRAM_H_

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class ChildProgram {
 public:
  ChildProgram() = default;
  // A program still running is stopped (stop).
  ~ChildProgram();
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  // Starts program (a host path) with args in the host folder folder, no
  // file it writes larger than fileSizeLimit bytes (0: no limit), and its
  // three standard streams on pipes whose ends here do not block. Returns 0
  // or the DOS error of the pipe or the fork; a program that cannot be run
  // ends at once with code -1 (see ended).
  [[nodiscard]] int start(const std::string& program, const std::vector<std::string>& args,
                          const std::string& folder, uint64_t fileSizeLimit);

  // The descriptors: the program's standard input (write to it), output and
  // error (read from them); -1 once closed.
  int input() const { return in_; }
  int output() const { return out_; }
  int error() const { return err_; }
  void closeInput();
  void closeOutput();
  void closeError();

  // Without waiting: true when the program has ended, with code its exit
  // code (128 plus the signal for a signal, -1 when it could not be run).
  bool ended(int& code);

  // Ends a running program: SIGTERM, and SIGKILL when it has not ended
  // within 2 seconds; the program is reaped and every descriptor closed.
  void stop();

 private:
  int pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  bool reaped_ = false;
  int code_ = 0;
};

}  // namespace platform

#endif  // QUIL_PLATFORM_CHILDPROGRAM_H_
