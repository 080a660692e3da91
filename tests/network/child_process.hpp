// Runs this test program again in a child process with a chosen environment,
// so that settings read once per process can be tested per value.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace velnor::testing {

struct ChildResult {
  int exitCode = -1;
  std::string output;  // the child's standard output
};

// Runs `/proc/self/exe --gtest_filter=<filter>` with every VELNOR_* variable of
// this process removed, the given variables added, and VELNOR_CHILD=1.
inline ChildResult runChild(std::string const& filter,
                            std::vector<std::pair<std::string, std::string>> const& env) {
  std::vector<std::string> entries;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "VELNOR_", 7) != 0) entries.emplace_back(*e);
  }
  for (auto const& [name, value] : env) entries.push_back(name + "=" + value);
  entries.emplace_back("VELNOR_CHILD=1");
  std::vector<char*> envp;
  for (auto& s : entries) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string filterArg = "--gtest_filter=" + filter;
  char exe[] = "/proc/self/exe";
  char* argv[] = {exe, filterArg.data(), nullptr};

  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    execve(exe, argv, envp.data());
    _exit(127);
  }
  close(fds[1]);
  ChildResult result;
  char buffer[4096];
  ssize_t got;
  while ((got = read(fds[0], buffer, sizeof buffer)) > 0) {
    result.output.append(buffer, static_cast<std::size_t>(got));
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// True inside a child started by runChild.
inline bool inChild() {
  char const* v = std::getenv("VELNOR_CHILD");
  return v != nullptr && std::strcmp(v, "1") == 0;
}

// Pulls "key=value" out of a line "REPORT key=value key=value ...".
inline std::map<std::string, std::string> parseReport(std::string const& output) {
  std::map<std::string, std::string> fields;
  auto at = output.find("REPORT ");
  if (at == std::string::npos) return fields;
  auto end = output.find('\n', at);
  std::string line = output.substr(at + 7, end == std::string::npos ? end : end - at - 7);
  std::size_t pos = 0;
  while (pos < line.size()) {
    auto space = line.find(' ', pos);
    std::string item = line.substr(pos, space == std::string::npos ? space : space - pos);
    auto eq = item.find('=');
    if (eq != std::string::npos) fields[item.substr(0, eq)] = item.substr(eq + 1);
    if (space == std::string::npos) break;
    pos = space + 1;
  }
  return fields;
}

}  // namespace velnor::testing
