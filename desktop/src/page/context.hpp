#pragma once

// The application's configuration, compiled in: nothing outside the
// executable changes it. Built once at start-up by `inner`, on a thread of
// its own with an 8 MiB stack, and moved into the shell.

#include <string>
#include <vector>

namespace zev::page {

struct WindowConfig {
    std::string label;
    std::string url;  // the page's entry in the embedded table
    std::string title;
    bool hidden_title = false;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    bool resizable = true;
    bool drag_drop = true;
};

// The one capability: which windows may call which shell commands.
struct Capability {
    std::vector<std::string> windows;
    std::vector<std::string> permissions;
};

struct Context {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string description;
    std::string package_name;
    WindowConfig main_window;
    std::string policy;              // served with every HTML page
    std::string development_policy;  // only where a development server serves the page
    std::string development_url;
    Capability capability;
};

Context inner();

}  // namespace zev::page
