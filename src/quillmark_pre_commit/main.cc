#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "quillmark/print.h"
#include "quillmark_pre_commit/pre_commit.h"

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_DFL);
  std::vector<std::string> args(argv, argv + argc);
  quillmark::FdOutput err(STDERR_FILENO);
  int status = quillmark::pre_commit::runPreCommit(
      args, quillmark::standardOutput(), err);
  quillmark::standardOutput().flush();
  return status;
}
