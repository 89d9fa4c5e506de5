/*
 * Prints the first argument, or "none", by way of keep_name(), which calls back keep().
 */
#include <cstdio>

void keep(char* name) { std::puts(name); }
void keep_name(const char* name);

int main(int argc, char** argv) {
    keep_name(argc > 1 ? argv[1] : "none");
    return 0;
}
