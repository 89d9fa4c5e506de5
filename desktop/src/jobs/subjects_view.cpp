/*
 * Translates between the subjects page's drawings and its JSON. `read_asked` checks the question,
 * `SubjectsView::of` and `SubjectsView::refused` build the reply, and the `to_wire` functions turn
 * it into the contract's records. There are two ways out: `write_json` goes through those records,
 * while `write_text` appends the same fields straight to a string and falls back to the first way
 * when a string is not valid UTF-8. A field added to the view has to be added to both.
 */
#include "desktop/src/jobs/subjects_view.hpp"

#include <array>
#include <utility>

#include "core/event/log_event.hpp"
#include "desktop/src/ipc/contract.hpp"
#include "wire/records.hpp"
#include "core/support/try.hpp"
#include "core/text/quote.hpp"

namespace zev::jobs {
namespace {

// The field names `Record::open` is given for the question; a field read below has to be listed
// here too.
constexpr std::array<std::string_view, 4> asked_fields{"query", "within", "order", "groupBy"};

template <class T, class F>
auto each(const std::vector<T>& items, F&& made) {
    // `items.front()` stands inside `decltype` and is never run, so an empty list is fine and
    // gives an empty result.
    std::vector<decltype(made(items.front()))> out;
    out.reserve(items.size());
    for (const T& item : items) out.push_back(made(item));
    return out;
}

std::vector<ipc::GroupDto> group_dtos(const std::vector<Group>& list) {
    std::vector<ipc::GroupDto> out;
    out.reserve(list.size());
    for (const Group& group : list) out.push_back(ipc::to_dto(group));
    return out;
}

}  // namespace

// The steps run in order and the first one that fails ends the reading with its error, so a
// half-filled `Asked` is never returned. Only `groupBy` may be absent.
json::Result<Asked> read_asked(const json::Value& v) {
    auto record = ZEV_TRY(json::Record::open(v, "Asked", asked_fields));
    Asked asked;
    auto query = ZEV_TRY(record.required("query", json::read_string));
    asked.query = std::move(query);
    auto within = ZEV_TRY(record.required("within", ipc::read_groups));
    asked.within = std::move(within);
    auto order = ZEV_TRY(record.required("order", ipc::read_enum<ipc::SubjectOrderDto>));
    asked.order = order;
    auto group_by = ZEV_TRY(record.optional("groupBy", json::read_string));
    asked.group_by = std::move(group_by);
    return asked;
}

GroupNarrowedDto to_dto(roster::drawing::Narrowed narrowed) {
    switch (narrowed) {
        case roster::drawing::Narrowed::kept:
            return GroupNarrowedDto::kept;
        case roster::drawing::Narrowed::other:
            return GroupNarrowedDto::other;
        case roster::drawing::Narrowed::hidden:
            return GroupNarrowedDto::hidden;
    }
    // Reached only by a value outside the enumeration; the switch has no default, so a compiler
    // can warn about a case added later.
    return GroupNarrowedDto::hidden;
}

std::vector<ipc::FlagKindDto> offered_flags() {
    std::vector<ipc::FlagKindDto> out;
    for (event::FlagKind kind : event::OFFERED_FLAGS) out.push_back(ipc::to_dto(kind));
    return out;
}

// Echoes the query and order but leaves `within`, the rows and the menu empty, since there is no
// roster to resolve them against. Marks are refused with a reason, while the kinds of flag are
// still listed.
SubjectsView SubjectsView::refused(JobId job, const Asked& asked, SubjectsRefusal refusal) {
    SubjectsView view;
    view.job = job;
    view.query = asked.query;
    view.order = asked.order;
    view.offered_flags = jobs::offered_flags();
    view.flags_offer = FlagsOffer{std::string(marks_not_offered)};
    view.journals = JournalsRead::nothing_here();
    view.refusal = refusal;
    return view;
}

// Takes the drawing by value and moves its lists out, so nothing may read a list of `drawing`
// after the line that moves it. `flags_offer` and `refusal` are not set here and keep what a new
// view starts with.
SubjectsView SubjectsView::of(JobId job, const Asked& asked, roster::drawing::Drawing drawing,
                              std::int64_t pulled_at_ms, JournalsRead journals) {
    SubjectsView view;
    view.job = job;
    view.query = asked.query;
    view.within = group_dtos(drawing.within);
    view.within_label = std::move(drawing.within_label);
    view.order = asked.order;
    view.arrangement = std::move(drawing.arrangement);
    view.offered_flags = jobs::offered_flags();
    view.menu.reserve(drawing.menu.size());
    for (roster::drawing::Branch& branch : drawing.menu)
        view.menu.push_back(FilterOptionDto{
            .path = group_dtos(branch.path), .deeper = std::move(branch.deeper), .subjects = branch.subjects});
    view.roots = std::move(drawing.roots);
    view.rows = std::move(drawing.rows);
    view.group_by = std::move(drawing.group_by);
    view.group_scope = std::move(drawing.group_scope);
    view.groups.reserve(drawing.groups.size());
    for (roster::drawing::GroupCard& card : drawing.groups)
        view.groups.push_back(GroupDestinationDto{.group = std::move(card.group), .narrowed = to_dto(card.narrowed)});
    view.sections.reserve(drawing.sections.size());
    for (roster::drawing::DrawnSection& section : drawing.sections)
        view.sections.push_back(SectionDto{.key = std::move(section.key),
                                           .value = std::move(section.value),
                                           .scope = matching::to_wire(section.scope),
                                           .rows = std::move(section.rows),
                                           .groups = std::move(section.groups)});
    view.elsewhere = std::move(drawing.elsewhere);
    view.destinations = std::move(drawing.destinations);
    view.everyone = drawing.everyone;
    view.pulled_at_ms = pulled_at_ms;
    view.journals = journals;
    return view;
}

wire::SubjectRowDto to_wire(const SubjectRowDto& row) {
    return wire::SubjectRowDto{.key = row.key,
                               .name = row.name,
                               .sortKey = row.sort_key,
                               .detail = row.detail,
                               .taps = row.taps,
                               .latestTapAtMs = row.latest_tap_at_ms,
                               .flags = each(row.flags, [](event::FlagKind kind) { return ipc::to_dto(kind); }),
                               .rank = row.rank};
}

// The count of unnamed entries travels only with the `read` state; the other two carry no number.
wire::JournalsRead to_wire(const JournalsRead& journals) {
    switch (journals.state) {
        case JournalsRead::State::nothing_here:
            return wire::JournalsRead::nothing_here();
        case JournalsRead::State::read:
            return wire::JournalsRead::read({.unnamed = journals.unnamed});
        case JournalsRead::State::could_not_be_read:
            return wire::JournalsRead::could_not_be_read();
    }
    // A state outside the enumeration is reported as unreadable, so it cannot pass for an empty
    // journal.
    return wire::JournalsRead::could_not_be_read();
}

wire::FlagsOffer to_wire(const FlagsOffer& offer) {
    // No reason held means that marks are offered; the presence of the text is what decides.
    if (!offer.not_offered) return wire::FlagsOffer::offered();
    return wire::FlagsOffer::not_offered({.detail = {.why = *offer.not_offered}});
}

wire::SubjectsView to_wire(const SubjectsView& view) {
    // Rows are the one list type that needs converting here, and three lists share it: the rows,
    // those elsewhere and the destinations.
    const auto rows = [](const SubjectRowDto& row) { return to_wire(row); };
    return wire::SubjectsView{.job = view.job.value,
                              .query = view.query,
                              .within = view.within,
                              .withinLabel = view.within_label,
                              .order = view.order,
                              .arrangement = view.arrangement,
                              .offeredFlags = view.offered_flags,
                              .flagsOffer = to_wire(view.flags_offer),
                              .menu = view.menu,
                              .roots = view.roots,
                              .rows = each(view.rows, rows),
                              .groupBy = view.group_by,
                              .groupScope = view.group_scope,
                              .groups = view.groups,
                              .sections = view.sections,
                              .elsewhere = each(view.elsewhere, rows),
                              .destinations = each(view.destinations, rows),
                              .everyone = view.everyone,
                              .pulledAtMs = view.pulled_at_ms,
                              .journals = to_wire(view.journals),
                              .refusal = view.refusal};
}

json::Out write_json(const SubjectsView& view) { return wire::to_json(to_wire(view)); }

namespace {

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or code
// points above U+10FFFF).
bool is_utf8(std::string_view text) {
    // Each pass takes one whole code point. For the bytes C3 A9 the lead byte gives length 2 and 3
    // as its low bits; the next byte adds 29 hex, making (3 << 6) | 29 = E9 hex, which is at least
    // 80 hex and so accepted.
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t point = 0;
        // The smallest code point that needs this many bytes; anything below it was written in too
        // long a form, such as C0 80 for zero.
        std::uint32_t least = 0;
        if ((byte & 0xE0) == 0xC0) {
            length = 2, point = byte & 0x1F, least = 0x80;
        } else if ((byte & 0xF0) == 0xE0) {
            length = 3, point = byte & 0x0F, least = 0x800;
        } else if ((byte & 0xF8) == 0xF0) {
            length = 4, point = byte & 0x07, least = 0x10000;
        } else {
            // A continuation byte in the lead position, or a lead byte of F8 or above, starts no
            // sequence.
            return false;
        }
        // Checked before the inner loop so that it cannot read past the end. `n - i` cannot wrap,
        // because `i` is below `n` here.
        if (n - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            point = (point << 6) | (next & 0x3F);
        }
        // The range checks need the finished value: ED A0 80 comes to D800, a surrogate, and F4 90
        // 80 80 to 110000, above the limit.
        if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

// Appends JSON text, escaping as the JSON writer does.
class Text {
public:
    std::string out;
    // Cleared by the first bad string and never set again, so one check at the end covers every
    // string written through `string`.
    bool well_formed = true;

    void raw(std::string_view s) { out.append(s); }
    void string(std::string_view s) {
        // The text is appended even when it is malformed; the caller must look at `well_formed`
        // before using `out`.
        if (!is_utf8(s)) well_formed = false;
        text::quote::append(out, s, text::quote::Style::json);
    }
    template <class R>
    void key(ipc::contract::Key<R> k) {
        // Keys are written without escaping, which holds only while the contract's names contain
        // no quote, backslash or control character. The colon is included, so a value must follow
        // directly.
        out.push_back('"');
        out.append(k.text);
        out.append("\":");
    }
    template <class N>
    void number(N n) {
        out.append(std::to_string(n));
    }
    template <class T, class F>
    void array(const std::vector<T>& items, F&& each) {
        out.push_back('[');
        for (std::size_t i = 0; i < items.size(); ++i) {
            // The comma goes before every item but the first, so an empty list gives `[]` and
            // there is no trailing comma.
            if (i) out.push_back(',');
            each(items[i]);
        }
        out.push_back(']');
    }
    // An absent string becomes `null`, which keeps it distinct from an empty one, written as a
    // pair of quotes.
    void optional_string(const std::optional<std::string>& s) {
        if (s)
            string(*s);
        else
            raw("null");
    }
};

void text_of(Text& t, const ipc::GroupDto& group) {
    t.raw("{");
    t.key(ipc::contract::GroupDto::field);
    t.string(group.field);
    t.raw(",");
    t.key(ipc::contract::GroupDto::value);
    t.string(group.value);
    t.raw("}");
}

// Every key is written on every row, with `null` for a missing tap time or rank, so the commas
// between fields can be fixed text.
void text_of(Text& t, const SubjectRowDto& row) {
    t.raw("{");
    t.key(ipc::contract::SubjectRowDto::key);
    t.string(row.key);
    t.raw(",");
    t.key(ipc::contract::SubjectRowDto::name);
    t.string(row.name);
    t.raw(",");
    t.key(ipc::contract::SubjectRowDto::sortKey);
    t.string(row.sort_key);
    t.raw(",");
    t.key(ipc::contract::SubjectRowDto::detail);
    t.string(row.detail);
    t.raw(",");
    t.key(ipc::contract::SubjectRowDto::taps);
    t.number(row.taps);
    t.raw(",");
    t.key(ipc::contract::SubjectRowDto::latestTapAtMs);
    if (row.latest_tap_at_ms)
        t.number(*row.latest_tap_at_ms);
    else
        t.raw("null");
    t.raw(",");
    t.key(ipc::contract::SubjectRowDto::flags);
    t.array(row.flags, [&](event::FlagKind kind) { t.string(ipc::wire(ipc::to_dto(kind))); });
    t.raw(",");
    t.key(ipc::contract::SubjectRowDto::rank);
    if (row.rank)
        t.number(*row.rank);
    else
        t.raw("null");
    t.raw("}");
}

void text_of(Text& t, const wire::SectionScopeDto& scope) {
    using U = ipc::contract::SectionScopeDto;
    using C = wire::SectionScopeDto::Case;
    t.raw("{");
    t.key(U::tag_key);
    // The tag's key is already written, so each case must write the tag's value. Only a named
    // scope has a second field, and it brings its own comma.
    switch (scope.which()) {
        case C::named:
            t.string(U::named.text);
            t.raw(",");
            t.key(ipc::contract::NamedScope::value);
            t.string(scope.get<C::named>().value);
            break;
        case C::unassigned:
            t.string(U::unassigned.text);
            break;
        case C::job:
            t.string(U::job.text);
            break;
    }
    t.raw("}");
}

void text_of(Text& t, const SectionDto& section) {
    t.raw("{");
    t.key(ipc::contract::SectionDto::key);
    t.string(section.key);
    t.raw(",");
    t.key(ipc::contract::SectionDto::value);
    t.optional_string(section.value);
    t.raw(",");
    t.key(ipc::contract::SectionDto::scope);
    // The scope writes its own braces, so it nests here as a complete value.
    text_of(t, section.scope);
    t.raw(",");
    t.key(ipc::contract::SectionDto::rows);
    t.array(section.rows, [&](const std::string& s) { t.string(s); });
    t.raw(",");
    t.key(ipc::contract::SectionDto::groups);
    t.array(section.groups, [&](const std::string& s) { t.string(s); });
    t.raw("}");
}

void text_of(Text& t, const FilterOptionDto& option) {
    t.raw("{");
    t.key(ipc::contract::FilterOptionDto::path);
    t.array(option.path, [&](const ipc::GroupDto& g) { text_of(t, g); });
    t.raw(",");
    t.key(ipc::contract::FilterOptionDto::deeper);
    t.array(option.deeper, [&](std::uint32_t n) { t.number(n); });
    t.raw(",");
    t.key(ipc::contract::FilterOptionDto::subjects);
    t.number(option.subjects);
    t.raw("}");
}

void text_of(Text& t, const GroupDestinationDto& destination) {
    t.raw("{");
    t.key(ipc::contract::GroupDestinationDto::group);
    using Reading = matching::GroupReadingDto::Case;
    // A resolved group is written by hand, field by field; any other reading goes through the JSON
    // writer. The tag is an ordinary first field inside the group's own object.
    if (destination.group.which() == Reading::resolved) {
        const wire::GroupResolved* r = &destination.group.get<Reading::resolved>();
        using G = ipc::contract::GroupResolved;
        t.raw("{");
        t.key(ipc::contract::GroupReadingDto::tag_key);
        t.string(ipc::contract::GroupReadingDto::resolved.text);
        t.raw(",");
        t.key(G::key);
        t.string(r->key);
        t.raw(",");
        t.key(G::field);
        t.string(r->field);
        t.raw(",");
        t.key(G::dimension);
        t.string(r->dimension);
        t.raw(",");
        t.key(G::value);
        t.string(r->value);
        t.raw(",");
        t.key(G::scope);
        text_of(t, r->scope);
        t.raw(",");
        t.key(G::scopeField);
        t.optional_string(r->scopeField);
        t.raw("}");
    } else {
        // This text comes from the JSON writer, so its strings do not pass through the UTF-8 check
        // above.
        t.raw(json::write_compact(wire::to_json(destination.group)));
    }
    t.raw(",");
    t.key(ipc::contract::GroupDestinationDto::narrowed);
    t.string(wire::word(destination.narrowed));
    t.raw("}");
}

}  // namespace

// Builds the reply in one pass over the view, without making the intermediate records or a JSON
// tree for the long lists of rows. The keys stand in the same order as the fields in `to_wire`.
std::string write_text(const SubjectsView& view) {
    Text t;
    // Only an estimate to save regrowing: ten rows with nothing elsewhere reserve 256 + 2200 =
    // 2456 bytes. A longer reply still grows as needed.
    t.out.reserve(256 + 220 * (view.rows.size() + view.elsewhere.size() + view.destinations.size()));
    t.raw("{");
    t.key(ipc::contract::SubjectsView::job);
    t.number(view.job.value);
    t.raw(",");
    t.key(ipc::contract::SubjectsView::query);
    t.string(view.query);
    t.raw(",");
    t.key(ipc::contract::SubjectsView::within);
    t.array(view.within, [&](const ipc::GroupDto& g) { text_of(t, g); });
    t.raw(",");
    t.key(ipc::contract::SubjectsView::withinLabel);
    t.string(view.within_label);
    t.raw(",");
    t.key(ipc::contract::SubjectsView::order);
    t.string(ipc::wire(view.order));
    t.raw(",");
    t.key(ipc::contract::SubjectsView::arrangement);
    t.array(view.arrangement, [&](const std::string& s) { t.string(s); });
    t.raw(",");
    t.key(ipc::contract::SubjectsView::offeredFlags);
    t.array(view.offered_flags, [&](ipc::FlagKindDto kind) { t.string(ipc::wire(kind)); });
    t.raw(",");
    t.key(ipc::contract::SubjectsView::flagsOffer);
    // The offer of marks and the state of the journals occur once per reply, so they go through
    // the records and the JSON writer.
    t.raw(json::write_compact(wire::to_json(to_wire(view.flags_offer))));
    t.raw(",");
    t.key(ipc::contract::SubjectsView::menu);
    t.array(view.menu, [&](const FilterOptionDto& o) { text_of(t, o); });
    t.raw(",");
    t.key(ipc::contract::SubjectsView::roots);
    t.array(view.roots, [&](std::uint32_t n) { t.number(n); });
    t.raw(",");
    t.key(ipc::contract::SubjectsView::rows);
    t.array(view.rows, [&](const SubjectRowDto& r) { text_of(t, r); });
    t.raw(",");
    t.key(ipc::contract::SubjectsView::groupBy);
    t.optional_string(view.group_by);
    t.raw(",");
    t.key(ipc::contract::SubjectsView::groupScope);
    t.optional_string(view.group_scope);
    t.raw(",");
    t.key(ipc::contract::SubjectsView::groups);
    t.array(view.groups, [&](const GroupDestinationDto& g) { text_of(t, g); });
    t.raw(",");
    t.key(ipc::contract::SubjectsView::sections);
    t.array(view.sections, [&](const SectionDto& s) { text_of(t, s); });
    t.raw(",");
    t.key(ipc::contract::SubjectsView::elsewhere);
    t.array(view.elsewhere, [&](const SubjectRowDto& r) { text_of(t, r); });
    t.raw(",");
    t.key(ipc::contract::SubjectsView::destinations);
    t.array(view.destinations, [&](const SubjectRowDto& r) { text_of(t, r); });
    t.raw(",");
    t.key(ipc::contract::SubjectsView::everyone);
    t.number(view.everyone);
    t.raw(",");
    t.key(ipc::contract::SubjectsView::pulledAtMs);
    t.number(view.pulled_at_ms);
    t.raw(",");
    t.key(ipc::contract::SubjectsView::journals);
    t.raw(json::write_compact(wire::to_json(to_wire(view.journals))));
    t.raw(",");
    t.key(ipc::contract::SubjectsView::refusal);
    // `null` here is what tells the page that it has a real reading, since a refused view has the
    // same fields.
    if (view.refusal)
        t.string(wire::word(*view.refusal));
    else
        t.raw("null");
    t.raw("}");
    // Text that is not UTF-8 goes to the JSON writer, which refuses it.
    if (!t.well_formed) return json::write_compact(write_json(view));
    // `out` is a member of a local object, which a plain return would copy, so the move is written
    // out.
    return std::move(t.out);
}

}  // namespace zev::jobs
