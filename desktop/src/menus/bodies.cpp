/*
 * Registers the commands by which the page feeds the menu bar and asks it for stored choices,
 * words and pages. Most bodies receive the shared Menus through over_menus, read their arguments
 * leniently or refuse them, and pass the result to MenuState, the settings functions or a
 * MenusHost callback. Offers change the bar's state, while press_menu_item goes through the same
 * menu_pressed as the bar. Host callbacks and the data directory may be absent, so each is checked
 * before use.
 */
#include "desktop/src/menus/bodies.hpp"

#include <fmt/format.h>

#include "desktop/src/menus/menus.hpp"
#include "desktop/src/menus/settings.hpp"
#include "desktop/src/menus/studio.hpp"

namespace zev::menus {
namespace {

// An argument that is absent or does not read as a bool counts as false, so a badly formed offer
// dims an item rather than failing.
bool read_flag(const ipc::Invocation& inv, std::string_view key) {
    const json::Value* v = inv.argument(key);
    return v && json::read_bool(*v).value_or(false);
}

// Absent, null and non-string arguments all give nullopt; an empty string is still a value.
std::optional<std::string> read_optional_text(const ipc::Invocation& inv, std::string_view key) {
    const json::Value* v = inv.argument(key);
    if (!v || v->is_null() || !v->is_string()) return std::nullopt;
    return v->as_string();
}

// An absent job and one that does not read as a 64-bit integer look the same to the caller: there
// is no job to act on.
std::optional<std::int64_t> read_job(const ipc::Invocation& inv) {
    const json::Value* v = inv.argument("job");
    if (!v) return std::nullopt;
    auto job = json::read_i64(*v);
    if (!job) return std::nullopt;
    return *job;
}

// Names both the argument and the command, so the page can tell which call was refused and why.
ipc::Answer refused(const ipc::Invocation& inv, std::string_view key, const json::Error& error) {
    return ipc::Answer::refusal(
        fmt::format("invalid args `{}` for command `{}`: {}", key, inv.command().name, error.message()));
}

template <class F>
ipc::Body over_menus(F f) {
    return ipc::over_state<Menus>("menus", f);
}

// An offer that sets plain items: handled inline, in the order sent.
template <class F>
ipc::Body offer(F f) {
    // The wrapped function returns nothing, so a command made this way answers null whatever its
    // arguments were.
    return over_menus([f](Menus& menus, ipc::Invocation& inv) {
        f(menus.state, inv);
        return ipc::Answer::null();
    });
}

}  // namespace

void register_bodies(ipc::Registry& registry) {
    registry.add("offer_photos", over_menus([](Menus& menus, ipc::Invocation& inv) {
                     const json::Value* raw = inv.argument("offer");
                     // An absent argument is handed to the reader as null, so the reader decides
                     // the outcome and no null pointer is followed. Being static, the one null
                     // value serves every call.
                     static const json::Value missing = json::Value::null();
                     auto offer = read_photos_offer(raw ? *raw : missing);
                     if (!offer) return refused(inv, "offer", offer.error());
                     // Asked at the moment of the offer, because an offer that arrives while the
                     // practice window is in front must be kept but shown dimmed.
                     const bool practice = menus.host.practice_in_front && menus.host.practice_in_front();
                     menus.state.offer_photos(*offer, practice);
                     return ipc::Answer::null();
                 }));
    registry.add("offer_flags", over_menus([](Menus& menus, ipc::Invocation& inv) {
                     const json::Value* raw = inv.argument("offer");
                     // An absent or null offer leaves this empty, which clears the flag rows. A
                     // malformed one returns before the state is touched, so the previous offer
                     // stays.
                     std::optional<FlagMenuOffer> kept;
                     if (raw && !raw->is_null()) {
                         auto offer = read_flag_menu_offer(*raw);
                         if (!offer) return refused(inv, "offer", offer.error());
                         kept = std::move(*offer);
                     }
                     menus.state.offer_flags(std::move(kept));
                     return ipc::Answer::null();
                 }));
    registry.add("offer_group_by", offer([](MenuState& state, ipc::Invocation& inv) {
                     std::vector<std::string> choices;
                     // Without a list the choices stay empty, and the state then removes its
                     // group-by rows.
                     if (const json::Value* list = inv.argument("choices"); list && list->is_array()) {
                         for (const json::Value& choice : list->items()) choices.push_back(choice.as_string());
                     }
                     state.offer_group_by(std::move(choices), read_optional_text(inv, "chosen"));
                 }));
    registry.add("offer_tile_zoom", offer([](MenuState& state, ipc::Invocation& inv) {
                     state.offer_tile_zoom(read_flag(inv, "larger"), read_flag(inv, "smaller"));
                 }));
    registry.add("show_inspector", offer([](MenuState& state, ipc::Invocation& inv) {
                     state.show_inspector(read_flag(inv, "offered"), read_flag(inv, "showing"));
                 }));
    registry.add("offer_open_job", offer([](MenuState& state, ipc::Invocation& inv) {
                     state.offer_open_job(read_flag(inv, "offered"));
                 }));
    registry.add("offer_search",
                 offer([](MenuState& state, ipc::Invocation& inv) { state.offer_search(read_flag(inv, "offered")); }));
    registry.add("offer_quick_look", offer([](MenuState& state, ipc::Invocation& inv) {
                     state.offer_quick_look(read_flag(inv, "offered"));
                 }));
    registry.add("press_menu_item", over_menus([](Menus& menus, ipc::Invocation& inv) {
                     // A missing id becomes an empty string, which may_press turns down. The
                     // answer is null whether or not the press ran.
                     const auto id = read_optional_text(inv, "id").value_or("");
                     if (may_press(id, menus.state.item_enabled(id))) menu_pressed(menus, id);
                     return ipc::Answer::null();
                 }));

    registry.add("tile_size", over_menus([](Menus& menus, ipc::Invocation&) {
                     // With no data directory there is nothing stored to read, so the default size
                     // is answered.
                     const auto size = menus.data_dir ? stored_tile_size(*menus.data_dir) : tile_size_default;
                     return ipc::Answer::value(size);
                 }));
    registry.add("choose_tile_size", over_menus([](Menus& menus, ipc::Invocation& inv) {
                     const json::Value* raw = inv.argument("percent");
                     // A percent that is missing or does not fit in 16 unsigned bits becomes the
                     // default, and that default is then stored like any other choice.
                     const std::uint16_t percent =
                         raw ? json::read_u16(*raw).value_or(tile_size_default) : tile_size_default;
                     // A failed write is not the screen's concern: the next launch opens
                     // as this one did.
                     if (menus.data_dir) (void)keep_tile_size(*menus.data_dir, percent);
                     // Answers the size as held_tile_size gives it, not the raw percent, and does
                     // so even when nothing could be stored.
                     return ipc::Answer::value(held_tile_size(percent));
                 }));
    registry.add("group_by", over_menus([](Menus& menus, ipc::Invocation& inv) {
                     const auto job = read_job(inv);
                     const auto login = menus.host.whose ? menus.host.whose() : std::nullopt;
                     // A choice is stored per login and job, so without a job, a login or a data
                     // directory there is nothing to look up and the answer is null.
                     if (!job || !login || !menus.data_dir) return ipc::Answer::null();
                     auto stored = stored_group_by(*menus.data_dir, *login, *job);
                     return stored ? ipc::Answer::value(*stored) : ipc::Answer::null();
                 }));
    registry.add("choose_group_by", over_menus([](Menus& menus, ipc::Invocation& inv) {
                     const auto job = read_job(inv);
                     const auto login = menus.host.whose ? menus.host.whose() : std::nullopt;
                     // The same three conditions as for reading. An absent `field` is passed on as
                     // nullopt, the choice of no grouping.
                     if (job && login && menus.data_dir)
                         (void)keep_group_by(*menus.data_dir, *login, *job, read_optional_text(inv, "field"));
                     return ipc::Answer::null();
                 }));

    // This body and the next read no state, so they are registered without over_menus.
    registry.add("fix_menu_items",
                 [](ipc::Invocation&) { return ipc::Answer::value(wire::to_json(fix_menu_items())); });
    registry.add("manual_upload_tool",
                 [](ipc::Invocation&) { return ipc::Answer::value(std::string(manual_upload_tool)); });
    // The checks run left to right: an address may_open turns down never reaches the host, and a
    // host without open_address gives false. True means the host reported the address as taken.
    const auto open = [](Menus& menus, const std::string& address) {
        const bool taken = may_open(address) && menus.host.open_address && menus.host.open_address(address);
        return ipc::Answer::value(taken);
    };
    // `open` is captured by value because the registered body outlives this function's locals.
    registry.add("show_job_in_provider", over_menus([open](Menus& menus, ipc::Invocation& inv) {
                     const auto job = read_job(inv);
                     if (!job) return ipc::Answer::value(false);
                     return open(menus, job_page(*job));
                 }));
    registry.add("show_help_article", over_menus([open](Menus& menus, ipc::Invocation& inv) {
                     const json::Value* raw = inv.argument("article");
                     static const json::Value missing = json::Value::null();
                     auto article = read_article(raw ? *raw : missing);
                     // An unreadable article is refused with the reader's message, whereas an
                     // unreadable job above is answered with false.
                     if (!article) return refused(inv, "article", article.error());
                     return open(menus, article_address(*article));
                 }));
}

}  // namespace zev::menus
