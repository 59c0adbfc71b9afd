// The baseline of process_start_bench: a C++ program that links only the C++ runtime and
// prints a line, as `--version` does.
#include <iostream>

int main() {
    std::cout << "baseline 1.0\n";
    return 0;
}
