// Runs velnor-parse as a child process with pipes on all three streams, so
// that a test can feed names while it reads records, close the tool's output
// under it, and see its exit status and messages.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velnor::testing {

inline std::string toolPath() {
  return VELNOR_BINARY_DIR "/tools/velnor-parse";
}

inline std::vector<std::string> splitLines(std::string const& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Waiting on a child that misbehaves ends the test instead of hanging it;
// the limit is far beyond any normal run and measures nothing.
constexpr int kHangGuardSeconds = 120;

class ToolProcess {
 public:
  struct Settings {
    bool ignoreSigpipe = false;            // as supervisors start their children
    bool closedOutput = false;             // the reader of standard output is gone
    std::optional<std::string> stdinFile;  // redirect standard input from a path
    // Variables set in the tool's environment.
    std::vector<std::pair<std::string, std::string>> environment = {};
  };

  ToolProcess(std::vector<std::string> const& args, Settings const& settings) {
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
        ::pipe2(err, O_CLOEXEC) != 0) {
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      if (settings.stdinFile) {
        int const fd = ::open(settings.stdinFile->c_str(), O_RDONLY);
        ::dup2(fd, 0);
      } else {
        ::dup2(in[0], 0);
      }
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      if (settings.ignoreSigpipe) ::signal(SIGPIPE, SIG_IGN);
      for (auto const& [name, value] : settings.environment) {
        ::setenv(name.c_str(), value.c_str(), 1);
      }
      std::vector<char*> argv;
      std::string path = toolPath();
      argv.push_back(path.data());
      std::vector<std::string> copy = args;
      for (auto& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(path.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    stderr_ = err[0];
    if (settings.closedOutput) {
      ::close(stdout_);
      stdout_ = -1;
    }
  }
  ~ToolProcess() {
    closeInput();
    if (stdout_ >= 0) ::close(stdout_);
    if (stderr_ >= 0) ::close(stderr_);
    if (pid_ > 0 && status_ == kRunning) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  ToolProcess(ToolProcess const&) = delete;
  ToolProcess& operator=(ToolProcess const&) = delete;

  bool started() const { return pid_ > 0; }

  // Writes to the tool's standard input; false once the tool has closed it.
  bool send(std::string const& text) {
    ::signal(SIGPIPE, SIG_IGN);  // the test process outlives a tool that stopped
    std::size_t done = 0;
    while (done < text.size()) {
      ssize_t const n = ::write(stdin_, text.data() + done, text.size() - done);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  void closeInput() {
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
  }

  // The next line of standard output without its newline; nullopt at its end
  // or when nothing comes within the hang guard.
  std::optional<std::string> readLine() {
    for (;;) {
      std::size_t const newline = pending_.find('\n');
      if (newline != std::string::npos) {
        std::string line = pending_.substr(0, newline);
        pending_.erase(0, newline + 1);
        return line;
      }
      if (!readSome(stdout_, pending_)) return std::nullopt;
    }
  }
  // The rest of standard output, up to its end.
  std::string readRest() {
    std::string out = std::move(pending_);
    pending_.clear();
    while (readSome(stdout_, out)) {
    }
    return out;
  }
  std::string readErrors() {
    std::string out;
    while (readSome(stderr_, out)) {
    }
    return out;
  }

  // The exit status, -signal when a signal ended the tool, or kRunning when
  // it is still running after the hang guard (it is killed then).
  int wait() {
    if (status_ != kRunning || pid_ <= 0) return status_;
    auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(kHangGuardSeconds);
    for (;;) {
      int raw = 0;
      pid_t const r = ::waitpid(pid_, &raw, WNOHANG);
      if (r == pid_) {
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
        return status_;
      }
      if (std::chrono::steady_clock::now() > until) return kRunning;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  static constexpr int kRunning = 1000;

 private:
  static bool readSome(int fd, std::string& into) {
    if (fd < 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kHangGuardSeconds * 1000) <= 0) return false;
    char buffer[65536];
    ssize_t const n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    into.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  int stderr_ = -1;
  int status_ = kRunning;
  std::string pending_;
};

// Runs the tool to its end with `input` on standard input.
struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

inline ToolRun runTool(std::vector<std::string> const& args, std::string const& input = "",
                       ToolProcess::Settings const& settings = {}) {
  ToolProcess p(args, settings);
  ToolRun r;
  if (!p.started()) return r;
  // Feed the input from a thread: the tool writes while it reads.
  std::thread feeder([&] {
    p.send(input);
    p.closeInput();
  });
  std::thread errors([&] { r.err = p.readErrors(); });
  r.out = p.readRest();
  feeder.join();
  errors.join();
  r.status = p.wait();
  return r;
}

}  // namespace velnor::testing
