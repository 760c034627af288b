// Reads lines "pattern<TAB>text" from standard input and prints, per line, 1
// when the endpoint-filter wildcard matches and 0 when it does not, then the
// malformed-pattern verdict of the pattern.
#include <iostream>
#include <string>

#include "application/services/endpoint_filters.h"

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    const std::size_t tab = line.find('\t');
    const std::string pattern = line.substr(0, tab);
    const std::string text = tab == std::string::npos ? "" : line.substr(tab + 1);
    std::cout << (tembro::wildcard_matches(pattern, text) ? '1' : '0')
              << (tembro::has_malformed_glob(pattern) ? '1' : '0') << '\n';
  }
}
