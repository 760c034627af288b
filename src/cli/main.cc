// The `tembro` executable.

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli/app.h"

#ifdef TEMBRO_MIMALLOC
#include <mimalloc.h>
#endif

int main(int argc, char** argv) {
#ifdef TEMBRO_MIMALLOC
  // Pages freed go back to the system at once rather than after a delay: a
  // planning run drops the engine's form of the registry just before it reads
  // the largest generated files, and the peak is what a CI runner pays for.
  mi_option_set(mi_option_decommit_delay, 0);
#endif
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    const int status = tembro::run_app(args);
    std::cout.flush();
    return status;
  } catch (const std::exception& error) {
    // Errors no command handles (an unreadable configuration, a path outside
    // the project...) end the run here; the report ends with their message.
    std::cout.flush();
    std::cerr << "Error: " << error.what() << '\n';
    return 1;
  } catch (...) {
    std::cout.flush();
    std::cerr << "Error: unexpected failure\n";
    return 1;
  }
}
