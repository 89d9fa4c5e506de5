/*
 * Fills one record with the application's names, main window, content policies and capability, and
 * returns it by value, so each call gives a separate copy.
 */
#include "desktop/src/page/context.hpp"

#include "desktop/src/page/product_version.hpp"

namespace zev::page {

Context inner() {
    Context c;
    c.product_name = "Zev";
    c.version = product_version;
    c.identifier = "app.zev.desktop";
    c.description = "Zev — desktop review and matching";
    c.package_name = "zev-desktop";
    c.main_window = WindowConfig{
        .label = "main",
        .url = "index.html",
        .title = "Zev",
        .hidden_title = true,
        .width = 1180,
        .height = 800,
        .min_width = 640,
        .min_height = 480,
        .resizable = true,
        .drag_drop = true,
    };
    // There is no script-src here: `with_script_hashes` derives one from default-src, so changing
    // that source also changes which scripts may run.
    c.policy =
        "default-src 'self'; connect-src ipc: http://ipc.localhost; img-src 'self' data: zev-thumb: "
        "http://zev-thumb.localhost; style-src 'self' 'unsafe-inline'; base-uri 'none'; form-action 'none'";
    // Differs from `policy` only in connect-src, which adds ports 1420 and 1421 on localhost over
    // http and ws.
    c.development_policy =
        "default-src 'self'; connect-src ipc: http://ipc.localhost ws://localhost:1420 ws://localhost:1421 "
        "http://localhost:1420 http://localhost:1421; img-src 'self' data: zev-thumb: http://zev-thumb.localhost; "
        "style-src 'self' 'unsafe-inline'; base-uri 'none'; form-action 'none'";
    c.development_url = "http://localhost:1420/";
    c.capability = Capability{{"main", "settings"}, {"core:event:allow-listen"}};
    return c;
}

}  // namespace zev::page
