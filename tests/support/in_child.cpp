#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/test_support.h"

namespace nuva::test {

ChildResult InChild(const std::function<std::string()>& body) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {-1, "pipe failed", 0};
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeFds[0]);
    fcntl(pipeFds[1], F_SETFD, FD_CLOEXEC);  // an exec'd program does not hold the pipe open
    std::string result;
    try {
      result = body();
    } catch (...) {
      result = "the child threw";
    }
    for (std::string_view rest = result; !rest.empty();) {
      const ssize_t written = write(pipeFds[1], rest.data(), rest.size());
      if (written <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(written));
    }
    _exit(0);
  }
  close(pipeFds[1]);
  std::string result;
  char buffer[4096];
  for (ssize_t got; (got = read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
    result.append(buffer, static_cast<std::size_t>(got));
  }
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, result, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

}  // namespace nuva::test
