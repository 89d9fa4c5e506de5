/*
 * Answers the page's commands about the desktop: the theme's selection colours, a symbol as a PNG,
 * and the Quick Look asks. The handlers read their arguments on the calling thread and post the
 * GTK work to the main loop. The colour and symbol commands wait up to ten seconds and answer null
 * when nothing comes, while quick_look posts its ask and answers at once. Its order and shown flag
 * live in one Viewer that the posted jobs share, so asks are settled on the main loop.
 */
#include "desktop/src/shell/look.hpp"

#include <gtk/gtk.h>

#include <chrono>
#include <cmath>
#include <future>
#include <memory>
#include <span>

#include <fmt/format.h>

#include "desktop/src/ipc/events.hpp"
#include "desktop/src/app/jobs_bodies.hpp"
#include "desktop/src/ipc/transfer.hpp"
#include "desktop/src/look/quick_look.hpp"
#include "desktop/src/menus/menus.hpp"
#include "desktop/src/scan/state.hpp"
#include "wire/records.hpp"

namespace zev::shell {
namespace {

// Runs `work` on the main thread and waits for its answer; nothing where the
// main thread does not answer in time.
template <class T>
std::optional<T> on_main_thread(const LookNeeds& needs, std::function<std::optional<T>()> work) {
    // Shared with the posted job, which may still run and set its value after the wait below has
    // given up. Call this from another thread than the main one: waiting there would hold up the
    // very loop that has to run the job.
    auto promise = std::make_shared<std::promise<std::optional<T>>>();
    auto answer = promise->get_future();
    needs.post([promise, work = std::move(work)] { promise->set_value(work()); });
    if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return std::nullopt;
    return answer.get();
}

std::optional<std::string> named_colour(GtkStyleContext* context, const char* name) {
    GdkRGBA rgba;
    if (!gtk_style_context_lookup_color(context, name, &rgba)) return std::nullopt;
    // The alpha is left out: the text is made from red, green and blue alone.
    return look::colour_text(rgba.red, rgba.green, rgba.blue);
}

// The selected and unfocused-selected colours the theme variant defines. GTK
// has no accent of its own apart from the selection, and selected text is
// washed with the same colour as a selected row.
std::optional<look::Emphases> emphases_under(const char* theme, const char* variant) {
    // GTK owns the named provider, so it is not released here; the context made below is.
    GtkCssProvider* provider = gtk_css_provider_get_named(theme, variant);
    if (!provider) return std::nullopt;
    // The context belongs to no widget, so the dark variant can be read without changing what the
    // application draws with.
    GtkStyleContext* context = gtk_style_context_new();
    gtk_style_context_add_provider(context, GTK_STYLE_PROVIDER(provider), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    auto wash = named_colour(context, "theme_selected_bg_color");
    auto ink = named_colour(context, "theme_selected_fg_color");
    auto quiet_wash = named_colour(context, "theme_unfocused_selected_bg_color");
    auto quiet_ink = named_colour(context, "theme_unfocused_selected_fg_color");
    g_object_unref(context);
    // All four or nothing: a theme lacking just the unfocused ink gives no half-filled set.
    if (!wash || !ink || !quiet_wash || !quiet_ink) return std::nullopt;
    return look::Emphases{
        .key = {*wash, *ink, *wash, *ink, *wash},
        .unemphasized = {*quiet_wash, *quiet_ink, *quiet_wash, *quiet_ink, *quiet_wash},
    };
}

// A missing argument and one that does not read as a number both come back as nothing, so the
// caller cannot tell them apart.
std::optional<double> number_argument(ipc::Invocation& call, std::string_view key) {
    const json::Value* v = call.argument(key);
    if (!v) return std::nullopt;
    auto read = json::read_f64(*v);
    return read ? std::optional<double>(*read) : std::nullopt;
}

}  // namespace

std::optional<look::SystemColors> read_system_colors() {
    gchar* theme = nullptr;
    if (GtkSettings* settings = gtk_settings_get_default()) g_object_get(settings, "gtk-theme-name", &theme, nullptr);
    // Adwaita stands in when there are no settings or the name is empty. The name is copied here
    // because the next line frees GTK's string.
    const std::string name = theme && *theme ? theme : "Adwaita";
    g_free(theme);
    auto light = emphases_under(name.c_str(), nullptr);
    auto dark = emphases_under(name.c_str(), "dark");
    // Both variants are needed, as the answer carries one set for each.
    if (!light || !dark) return std::nullopt;
    return look::SystemColors{*light, *dark};
}

std::optional<look::Symbol> draw_symbol(const std::string& name, double point_size, std::uint16_t /*weight*/,
                                        double scale) {
    // The icon theme's symbolic icons come in one stroke: the weight cannot
    // change them, so every weight draws the same glyph.
    if (!look::drawable(point_size, scale)) return std::nullopt;
    const std::string_view icon = look::icon_for(name);
    if (icon.empty()) return std::nullopt;
    GtkIconTheme* theme = gtk_icon_theme_get_default();
    if (!theme) return std::nullopt;
    // The icon lookup takes whole numbers. The scale is rounded up, so that the glyph gets too
    // many pixels rather than too few, and the size to the nearest: 13.5 points at scale 1.25 asks
    // for size 14 at scale 2, which is 28 pixels.
    const int whole_scale = std::max(1, static_cast<int>(std::ceil(scale)));
    const int size = std::max(1, static_cast<int>(std::lround(point_size)));
    GtkIconInfo* info = gtk_icon_theme_lookup_icon_for_scale(theme, std::string(icon).c_str(), size, whole_scale,
                                                             GTK_ICON_LOOKUP_FORCE_SIZE);
    if (!info) return std::nullopt;
    // A symbolic icon is recoloured with this one colour, so the glyph is drawn in opaque black
    // and its shape lies in the alpha.
    const GdkRGBA black{0, 0, 0, 1};
    GdkPixbuf* pixbuf = gtk_icon_info_load_symbolic(info, &black, nullptr, nullptr, nullptr, nullptr, nullptr);
    g_object_unref(info);
    if (!pixbuf) return std::nullopt;

    std::optional<look::Symbol> out;
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    gchar* png = nullptr;
    gsize png_size = 0;
    // The pixels are handed to ink_of as raw bytes, so any layout but 8-bit RGBA is turned down
    // first. Saving comes last in the chain; when an earlier test fails, png stays null, which
    // g_free accepts.
    if (width > 0 && height > 0 && gdk_pixbuf_get_has_alpha(pixbuf) && gdk_pixbuf_get_n_channels(pixbuf) == 4 &&
        gdk_pixbuf_get_bits_per_sample(pixbuf) == 8 &&
        gdk_pixbuf_save_to_buffer(pixbuf, &png, &png_size, "png", nullptr, nullptr)) {
        gchar* base64 = g_base64_encode(reinterpret_cast<const guchar*>(png), png_size);
        const auto w = static_cast<std::uint32_t>(width);
        const auto h = static_cast<std::uint32_t>(height);
        // Rows may be padded, so the stride goes along with the width. The last row has no
        // padding: 3 by 2 pixels with a stride of 16 make 16 + 12 = 28 bytes, not 32, which is why
        // the span's length is asked for and not multiplied out.
        const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
        const std::span<const std::uint8_t> pixels(gdk_pixbuf_read_pixels(pixbuf), gdk_pixbuf_get_byte_length(pixbuf));
        out = look::Symbol{
            .url = std::string("data:image/png;base64,") + base64,
            .pixelsWide = w,
            .pixelsHigh = h,
            .pixelScale = look::pixel_scale_of(w, static_cast<double>(size)),
            .ink = look::ink_of(pixels, w, h, stride),
        };
        g_free(base64);
    }
    g_free(png);
    g_object_unref(pixbuf);
    return out;
}

void register_look_bodies(ipc::Registry& registry, LookNeeds needs) {
    registry.add("system_colors", [needs](ipc::Invocation&) {
        auto colors = on_main_thread<look::SystemColors>(needs, [] { return read_system_colors(); });
        // Null covers a theme without the colours as well as a main thread that did not answer in
        // time.
        return colors ? ipc::Answer::value(wire::to_json(*colors)) : ipc::Answer::null();
    });
    registry.add("system_symbol", [needs](ipc::Invocation& call) {
        const json::Value* name = call.argument("name");
        const json::Value* weight = call.argument("weight");
        auto point_size = number_argument(call, "pointSize");
        auto scale = number_argument(call, "scale");
        // Bad arguments get null here, the same answer as an unknown symbol; quick_look below
        // refuses them with a message.
        if (!name || !weight || !point_size || !scale) return ipc::Answer::null();
        // The weight has to fit 16 bits even though the drawing ignores it: 70000 gives null.
        auto w = json::read_u16(*weight);
        auto text = json::read_string(*name);
        if (!w || !text) return ipc::Answer::null();
        // The values are copied into the job, since it may run after the wait has ended and the
        // call is over.
        auto symbol = on_main_thread<look::Symbol>(
            needs, [n = std::string(*text), p = *point_size, wt = *w, s = *scale] { return draw_symbol(n, p, wt, s); });
        return symbol ? ipc::Answer::value(wire::to_json(*symbol)) : ipc::Answer::null();
    });
    // The viewer's owner: the ask order and whether the viewer is up, kept
    // and acted on on the main thread only.
    struct Viewer {
        look::AskOrder order;
        bool shown = false;
    };
    // The viewer is made once, at registration, so separate calls of the command work on the same
    // order and flag.
    registry.add("quick_look", [needs, viewer = std::make_shared<Viewer>()](ipc::Invocation& call) {
        const auto refused = [](std::string_view key, const std::string& detail) {
            return ipc::Answer::refusal(fmt::format("invalid args `{}` for command `quick_look`: {}", key, detail));
        };
        const json::Value* job_value = call.argument("job");
        const auto job = ipc::job_key_argument(job_value);
        if (!job) return refused("job", "missing or not a job");
        const json::Value* photos_value = call.argument("photos");
        auto photos = photos_value ? json::read_array(*photos_value, json::read_string)
                                   : json::Result<std::vector<std::string>>(
                                         std::unexpected(json::Error::custom("missing field `photos`")));
        if (!photos) return refused("photos", photos.error().message());
        // Checked for its type and then not used: missing or null passes, a number is refused.
        if (const json::Value* at = call.argument("at"); at && !at->is_null() && !at->is_string())
            return refused("at", json::invalid_type(*at, "a string").message());
        const json::Value* how_value = call.argument("how");
        auto how = how_value ? look::read_look(*how_value)
                             : json::Result<look::Look>(std::unexpected(json::Error::custom("missing field `how`")));
        if (!how) return refused("how", how.error().message());
        const json::Value* asked_value = call.argument("asked");
        auto asked = asked_value
                         ? look::read_look_ask(*asked_value)
                         : json::Result<look::LookAsk>(std::unexpected(json::Error::custom("missing field `asked`")));
        if (!asked) return refused("asked", asked.error().message());

        // Ids, never paths: only photos the job's scan indexed count.
        std::size_t files = 0;
        if (auto jobs = call.state<app::JobsService>("jobs")) {
            const auto login = (*jobs)->whose();
            if (login) {
                if (auto dir = scan_dir::ScanDir::of((*jobs)->scans->where().scans, *login, *job))
                    files = scan::originals(*dir, *photos).size();
            }
        }
        auto events = call.state<ipc::Events>("events");
        std::shared_ptr<const ipc::Events> emit = events ? *events : nullptr;
        auto held_menus = call.state<menus::Menus>("menus");
        std::shared_ptr<menus::Menus> menus = held_menus ? *held_menus : nullptr;
        needs.post([needs, viewer, how = *how, asked = *asked, files, label = std::string(call.label()), emit, menus] {
            // An ask that the order turns down ends here and changes nothing: no flag, no menu, no
            // event.
            if (!viewer->order.accept(asked, how)) return;
            // Whether the window is in front is asked inside the posted job, as that may be read
            // on the main thread only.
            switch (look::act(viewer->shown, how, files, needs.in_front(label))) {
                case look::Act::nothing:
                    // Leaves the whole job, so an ask that changes nothing sends no event; open
                    // and close go on to the report below.
                    return;
                case look::Act::open:
                    viewer->shown = true;
                    break;
                case look::Act::close:
                    viewer->shown = false;
                    break;
            }
            if (menus) menus->state.set_quick_look_shown(viewer->shown);
            if (emit) emit->emit(ipc::event::QuickLookShown{.shown = viewer->shown});
        });
        // Says that the ask was taken in, not that the viewer opened; the page learns that from
        // the QuickLookShown event.
        return ipc::Answer::null();
    });
}

}  // namespace zev::shell
