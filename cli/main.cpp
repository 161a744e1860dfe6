#include <cstdio>

// Placeholder entry point until the command-line tool lands.
int main() {
    std::fputs("Quillmarch\n", stdout);
    return 0;
}
