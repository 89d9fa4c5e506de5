// Writes the page's binding module to stdout:
//   zev-bindings > web/src/ipc/bindings.ts
// A type the command table names without a declaration is refused on stderr
// and writes nothing.
#include <cstdio>

#include "desktop/src/app/bindings.hpp"

int main() {
    const auto text = zev::app::page_bindings();
    if (!text) {
        std::fprintf(stderr, "zev-bindings: %s\n", text.error().c_str());
        return 1;
    }
    return std::fwrite(text->data(), 1, text->size(), stdout) == text->size() ? 0 : 1;
}
