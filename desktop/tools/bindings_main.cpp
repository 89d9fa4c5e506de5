// Writes the page's binding module to stdout:
//   zev-bindings > web/src/ipc/bindings.ts
#include <cstdio>

#include "desktop/src/ipc/bindings.hpp"

int main() {
    const std::string text = zev::ipc::page_bindings();
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
}
