#include <cstdio>

// Start-up is not built yet: the binary names itself and ends.
int main() {
    std::printf("Zev %s\n", ZEV_VERSION);
    return 0;
}
