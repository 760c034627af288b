// Prints the tembro(1) manual page; the build runs it to install the page.

#include "cli/man_page.h"

#include <iostream>

#include "cli/app_version.h"
#include "cli/command.h"

int main() {
  std::cout << tembro::man_page(tembro::command_table(), tembro::app_version());
  return 0;
}
