// The `tembro` executable.

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli/app.h"

int main(int argc, char** argv) {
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
