// tarvik-render: renders an audio file (or the embedded demo) through the plug-in.

#include <unistd.h>

#include <iostream>

#include "tools/render/AudioFile.h"
#include "tools/render/RenderCommand.h"

int main(int argc, char** argv) {
  tarvik::render::InstallInterruptCleanup();
  const std::vector<std::string> args(argv + 1, argv + argc);
  return tarvik::render::RunRenderCommand(args, std::cout, std::cerr, isatty(STDERR_FILENO) == 1);
}
