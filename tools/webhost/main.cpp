// tarvik-webhost [--fd N] [--setlocale]
//
// The editor's end-to-end host (see WebHost.h). It talks to its driver on file descriptor N
// (3 by default; standard output carries the editor's diagnostic lines). --setlocale takes the
// locale from the environment, as a host application may, so tests can run the plug-in under a
// comma locale.

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "tools/webhost/WebHost.h"

int main(int argc, char** argv) {
  int fd = 3;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--fd") == 0 && i + 1 < argc) {
      fd = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--setlocale") == 0) {
      if (std::setlocale(LC_ALL, "") == nullptr) {
        std::fprintf(stderr, "tarvik-webhost: the environment's locale is not available\n");
      }
    } else {
      std::fprintf(stderr, "usage: tarvik-webhost [--fd N] [--setlocale]\n");
      return 2;
    }
  }
  // A driver that went away shows as a failed write, not as a signal.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    WebHost host(fd);
    return host.Run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tarvik-webhost: %s\n", e.what());
    return 2;
  }
}
