// Renders the application's icon at the sizes of the icon theme:
//   zev-render-icon SVG OUT_DIR SIZE...
// writes OUT_DIR/<size>x<size>/apps/app.zev.desktop.png for each size.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// Sizes are handled in the order given and the first failure ends the run, leaving PNGs already
// written in place. Exit status 2 means bad arguments, 1 an icon that could not be read or
// written.
int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: zev-render-icon SVG OUT_DIR SIZE...\n");
        return 2;
    }
    const std::filesystem::path out = argv[2];
    for (int i = 3; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        // Text without a leading number comes back from atoi as 0 and is refused here.
        if (size <= 0 || size > 1024) {
            std::fprintf(stderr, "zev-render-icon: not a size: %s\n", argv[i]);
            return 2;
        }
        GError* error = nullptr;
        // The aspect ratio is kept: a 200x100 drawing at size 48 comes out 48x24.
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file_at_size(argv[1], size, size, &error);
        if (!pixbuf) {
            std::fprintf(stderr, "zev-render-icon: %s\n", error ? error->message : "cannot read the icon");
            if (error) g_error_free(error);
            return 1;
        }
        const auto dir = out / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        const std::string file = (dir / "app.zev.desktop.png").string();
        // When the folder could not be made, the save is not tried and error stays null, so the
        // message below comes from ec.
        const bool saved = !ec && gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
        g_object_unref(pixbuf);
        if (!saved) {
            std::fprintf(stderr, "zev-render-icon: cannot write %s: %s\n", file.c_str(),
                         error ? error->message : ec.message().c_str());
            if (error) g_error_free(error);
            return 1;
        }
    }
    return 0;
}
