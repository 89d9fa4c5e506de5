#include "desktop/src/jobs/subjects_view.hpp"

#include <array>
#include <utility>

#include "core/event/log_event.hpp"
#include "core/text/hex.hpp"

namespace zev::jobs {
namespace {

constexpr std::array<std::string_view, 4> asked_fields{"query", "within", "order", "groupBy"};

template <class T>
json::Out null_or(const std::optional<T>& value) {
    return value ? json::Out(*value) : json::Out(nullptr);
}

json::Out strings(const std::vector<std::string>& texts) {
    json::Out out = json::Out::array();
    for (const std::string& text : texts) out.push_back(text);
    return out;
}

json::Out counts(const std::vector<std::uint32_t>& numbers) {
    json::Out out = json::Out::array();
    for (std::uint32_t n : numbers) out.push_back(n);
    return out;
}

json::Out groups(const std::vector<ipc::GroupDto>& list) {
    json::Out out = json::Out::array();
    for (const ipc::GroupDto& group : list) out.push_back(ipc::to_json(group));
    return out;
}

json::Out flags(const std::vector<ipc::FlagKindDto>& kinds) {
    json::Out out = json::Out::array();
    for (ipc::FlagKindDto kind : kinds) out.push_back(ipc::to_json(kind));
    return out;
}

template <class T>
json::Out records(const std::vector<T>& list) {
    json::Out out = json::Out::array();
    for (const T& item : list) out.push_back(write_json(item));
    return out;
}

json::Out scope_json(const SectionScope& scope) {
    json::Out out = json::Out::object();
    if (const auto* named = std::get_if<SectionScope::Named>(&scope.kind)) {
        out["kind"] = "named";
        out["value"] = named->value;
    } else if (std::holds_alternative<SectionScope::Unassigned>(scope.kind)) {
        out["kind"] = "unassigned";
    } else {
        out["kind"] = "job";
    }
    return out;
}

std::vector<ipc::GroupDto> group_dtos(const std::vector<Group>& list) {
    std::vector<ipc::GroupDto> out;
    out.reserve(list.size());
    for (const Group& group : list) out.push_back(ipc::to_dto(group));
    return out;
}

}  // namespace

json::Result<Asked> read_asked(const json::Value& v) {
    auto record = json::Record::open(v, "Asked", asked_fields);
    if (!record) return std::unexpected(std::move(record).error());
    Asked asked;
    auto query = record->required("query", json::read_string);
    if (!query) return std::unexpected(std::move(query).error());
    asked.query = std::move(*query);
    auto within = record->required("within", ipc::read_groups);
    if (!within) return std::unexpected(std::move(within).error());
    asked.within = std::move(*within);
    auto order = record->required("order", ipc::read_enum<ipc::SubjectOrderDto>);
    if (!order) return std::unexpected(std::move(order).error());
    asked.order = *order;
    auto group_by = record->optional("groupBy", json::read_string);
    if (!group_by) return std::unexpected(std::move(group_by).error());
    asked.group_by = std::move(*group_by);
    return asked;
}

std::string_view to_string(SubjectsRefusal refusal) {
    switch (refusal) {
        case SubjectsRefusal::not_here:
            return "not-here";
        case SubjectsRefusal::could_not_be_read:
            return "could-not-be-read";
        case SubjectsRefusal::written_by_a_newer_build:
            return "written-by-a-newer-build";
        case SubjectsRefusal::no_key:
            return "no-key";
        case SubjectsRefusal::no_login:
            return "no-login";
        case SubjectsRefusal::nobody_on_this_job:
            return "nobody-on-this-job";
    }
    return "could-not-be-read";
}

GroupNarrowedDto to_dto(drawing::Narrowed narrowed) {
    switch (narrowed) {
        case drawing::Narrowed::kept:
            return GroupNarrowedDto::kept;
        case drawing::Narrowed::other:
            return GroupNarrowedDto::other;
        case drawing::Narrowed::hidden:
            return GroupNarrowedDto::hidden;
    }
    return GroupNarrowedDto::hidden;
}

std::string_view to_string(GroupNarrowedDto narrowed) {
    switch (narrowed) {
        case GroupNarrowedDto::kept:
            return "kept";
        case GroupNarrowedDto::other:
            return "other";
        case GroupNarrowedDto::hidden:
            return "hidden";
    }
    return "hidden";
}

std::vector<ipc::FlagKindDto> offered_flags() {
    std::vector<ipc::FlagKindDto> out;
    for (FlagKind kind : OFFERED_FLAGS) out.push_back(ipc::to_dto(kind));
    return out;
}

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

SubjectsView SubjectsView::of(JobId job, const Asked& asked, drawing::Drawing drawing, std::int64_t pulled_at_ms,
                              JournalsRead journals) {
    SubjectsView view;
    view.job = job;
    view.query = asked.query;
    view.within = group_dtos(drawing.within);
    view.within_label = std::move(drawing.within_label);
    view.order = asked.order;
    view.arrangement = std::move(drawing.arrangement);
    view.offered_flags = jobs::offered_flags();
    view.menu.reserve(drawing.menu.size());
    for (drawing::Branch& branch : drawing.menu)
        view.menu.push_back(FilterOptionDto{group_dtos(branch.path), std::move(branch.deeper), branch.subjects});
    view.roots = std::move(drawing.roots);
    view.rows = std::move(drawing.rows);
    view.group_by = std::move(drawing.group_by);
    view.group_scope = std::move(drawing.group_scope);
    view.groups.reserve(drawing.groups.size());
    for (drawing::GroupCard& card : drawing.groups)
        view.groups.push_back(GroupDestinationDto{std::move(card.group), to_dto(card.narrowed)});
    view.sections.reserve(drawing.sections.size());
    for (drawing::DrawnSection& section : drawing.sections)
        view.sections.push_back(SectionDto{std::move(section.key), std::move(section.value), std::move(section.scope),
                                           std::move(section.rows), std::move(section.groups)});
    view.elsewhere = std::move(drawing.elsewhere);
    view.destinations = std::move(drawing.destinations);
    view.everyone = drawing.everyone;
    view.pulled_at_ms = pulled_at_ms;
    view.journals = journals;
    return view;
}

json::Out write_json(const SubjectRowDto& row) {
    json::Out out = json::Out::object();
    out["key"] = row.key;
    out["name"] = row.name;
    out["sortKey"] = row.sort_key;
    out["detail"] = row.detail;
    out["taps"] = row.taps;
    out["latestTapAtMs"] = null_or(row.latest_tap_at_ms);
    json::Out kinds = json::Out::array();
    for (FlagKind kind : row.flags) kinds.push_back(ipc::to_json(ipc::to_dto(kind)));
    out["flags"] = std::move(kinds);
    out["rank"] = null_or(row.rank);
    return out;
}

json::Out write_json(const SectionDto& section) {
    json::Out out = json::Out::object();
    out["key"] = section.key;
    out["value"] = null_or(section.value);
    out["scope"] = scope_json(section.scope);
    out["rows"] = strings(section.rows);
    out["groups"] = strings(section.groups);
    return out;
}

json::Out write_json(const FilterOptionDto& option) {
    json::Out out = json::Out::object();
    out["path"] = groups(option.path);
    out["deeper"] = counts(option.deeper);
    out["subjects"] = option.subjects;
    return out;
}

json::Out write_json(const GroupDestinationDto& destination) {
    json::Out out = json::Out::object();
    out["group"] = assign::write_json(destination.group);
    out["narrowed"] = std::string(to_string(destination.narrowed));
    return out;
}

json::Out write_json(const JournalsRead& journals) {
    json::Out out = json::Out::object();
    switch (journals.state) {
        case JournalsRead::State::nothing_here:
            out["state"] = "nothing-here";
            break;
        case JournalsRead::State::read:
            out["state"] = "read";
            out["unnamed"] = journals.unnamed;
            break;
        case JournalsRead::State::could_not_be_read:
            out["state"] = "could-not-be-read";
            break;
    }
    return out;
}

json::Out write_json(const FlagsOffer& offer) {
    json::Out out = json::Out::object();
    if (!offer.not_offered) {
        out["offer"] = "offered";
        return out;
    }
    out["offer"] = "not-offered";
    json::Out detail = json::Out::object();
    detail["why"] = *offer.not_offered;
    out["detail"] = std::move(detail);
    return out;
}

json::Out write_json(const SubjectsView& view) {
    json::Out out = json::Out::object();
    out["job"] = view.job.value;
    out["query"] = view.query;
    out["within"] = groups(view.within);
    out["withinLabel"] = view.within_label;
    out["order"] = ipc::to_json(view.order);
    out["arrangement"] = strings(view.arrangement);
    out["offeredFlags"] = flags(view.offered_flags);
    out["flagsOffer"] = write_json(view.flags_offer);
    out["menu"] = records(view.menu);
    out["roots"] = counts(view.roots);
    out["rows"] = records(view.rows);
    out["groupBy"] = null_or(view.group_by);
    out["groupScope"] = null_or(view.group_scope);
    out["groups"] = records(view.groups);
    out["sections"] = records(view.sections);
    out["elsewhere"] = records(view.elsewhere);
    out["destinations"] = records(view.destinations);
    out["everyone"] = view.everyone;
    out["pulledAtMs"] = view.pulled_at_ms;
    out["journals"] = write_json(view.journals);
    out["refusal"] = view.refusal ? json::Out(std::string(to_string(*view.refusal))) : json::Out(nullptr);
    return out;
}

namespace {

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or code
// points above U+10FFFF).
bool is_utf8(std::string_view text) {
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
        std::uint32_t least = 0;
        if ((byte & 0xE0) == 0xC0) {
            length = 2, point = byte & 0x1F, least = 0x80;
        } else if ((byte & 0xF0) == 0xE0) {
            length = 3, point = byte & 0x0F, least = 0x800;
        } else if ((byte & 0xF8) == 0xF0) {
            length = 4, point = byte & 0x07, least = 0x10000;
        } else {
            return false;
        }
        if (n - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            point = (point << 6) | (next & 0x3F);
        }
        if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

// Appends JSON text, escaping as the JSON writer does.
class Text {
public:
    std::string out;
    bool well_formed = true;

    void raw(std::string_view s) { out.append(s); }
    void string(std::string_view s) {
        if (!is_utf8(s)) well_formed = false;
        out.push_back('"');
        std::size_t run = 0;
        for (std::size_t i = 0; i < s.size(); ++i) {
            const auto c = static_cast<unsigned char>(s[i]);
            if (c >= 0x20 && c != '"' && c != '\\') continue;
            out.append(s.substr(run, i - run));
            run = i + 1;
            switch (c) {
                case '"':
                    out.append("\\\"");
                    break;
                case '\\':
                    out.append("\\\\");
                    break;
                case '\b':
                    out.append("\\b");
                    break;
                case '\f':
                    out.append("\\f");
                    break;
                case '\n':
                    out.append("\\n");
                    break;
                case '\r':
                    out.append("\\r");
                    break;
                case '\t':
                    out.append("\\t");
                    break;
                default: {
                    out.append("\\u00");
                    hex::append(out, static_cast<std::uint8_t>(c));
                }
            }
        }
        out.append(s.substr(run));
        out.push_back('"');
    }
    void key(std::string_view k) {
        out.push_back('"');
        out.append(k);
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
            if (i) out.push_back(',');
            each(items[i]);
        }
        out.push_back(']');
    }
    void optional_string(const std::optional<std::string>& s) {
        if (s)
            string(*s);
        else
            raw("null");
    }
};

void text_of(Text& t, const ipc::GroupDto& group) {
    t.raw("{");
    t.key("field");
    t.string(group.field);
    t.raw(",");
    t.key("value");
    t.string(group.value);
    t.raw("}");
}

void text_of(Text& t, const SubjectRowDto& row) {
    t.raw("{");
    t.key("key");
    t.string(row.key);
    t.raw(",");
    t.key("name");
    t.string(row.name);
    t.raw(",");
    t.key("sortKey");
    t.string(row.sort_key);
    t.raw(",");
    t.key("detail");
    t.string(row.detail);
    t.raw(",");
    t.key("taps");
    t.number(row.taps);
    t.raw(",");
    t.key("latestTapAtMs");
    if (row.latest_tap_at_ms)
        t.number(*row.latest_tap_at_ms);
    else
        t.raw("null");
    t.raw(",");
    t.key("flags");
    t.array(row.flags, [&](FlagKind kind) { t.string(ipc::wire(ipc::to_dto(kind))); });
    t.raw(",");
    t.key("rank");
    if (row.rank)
        t.number(*row.rank);
    else
        t.raw("null");
    t.raw("}");
}

void text_of(Text& t, const SectionScope& scope) {
    if (const auto* named = std::get_if<SectionScope::Named>(&scope.kind)) {
        t.raw("{\"kind\":\"named\",\"value\":");
        t.string(named->value);
        t.raw("}");
    } else if (std::holds_alternative<SectionScope::Unassigned>(scope.kind)) {
        t.raw("{\"kind\":\"unassigned\"}");
    } else {
        t.raw("{\"kind\":\"job\"}");
    }
}

void text_of(Text& t, const SectionDto& section) {
    t.raw("{");
    t.key("key");
    t.string(section.key);
    t.raw(",");
    t.key("value");
    t.optional_string(section.value);
    t.raw(",");
    t.key("scope");
    text_of(t, section.scope);
    t.raw(",");
    t.key("rows");
    t.array(section.rows, [&](const std::string& s) { t.string(s); });
    t.raw(",");
    t.key("groups");
    t.array(section.groups, [&](const std::string& s) { t.string(s); });
    t.raw("}");
}

void text_of(Text& t, const FilterOptionDto& option) {
    t.raw("{");
    t.key("path");
    t.array(option.path, [&](const ipc::GroupDto& g) { text_of(t, g); });
    t.raw(",");
    t.key("deeper");
    t.array(option.deeper, [&](std::uint32_t n) { t.number(n); });
    t.raw(",");
    t.key("subjects");
    t.number(option.subjects);
    t.raw("}");
}

void text_of(Text& t, const GroupDestinationDto& destination) {
    t.raw("{");
    t.key("group");
    if (const auto* r = std::get_if<assign::GroupReadingDto::Resolved>(&destination.group.value)) {
        t.raw("{\"reading\":\"resolved\",");
        t.key("key");
        t.string(r->key);
        t.raw(",");
        t.key("field");
        t.string(r->field);
        t.raw(",");
        t.key("dimension");
        t.string(r->dimension);
        t.raw(",");
        t.key("value");
        t.string(r->value);
        t.raw(",");
        t.key("scope");
        text_of(t, r->scope);
        t.raw(",");
        t.key("scopeField");
        t.optional_string(r->scope_field);
        t.raw("}");
    } else {
        t.raw(json::write_compact(assign::write_json(destination.group)));
    }
    t.raw(",");
    t.key("narrowed");
    t.string(to_string(destination.narrowed));
    t.raw("}");
}

}  // namespace

std::string write_text(const SubjectsView& view) {
    Text t;
    t.out.reserve(256 + 220 * (view.rows.size() + view.elsewhere.size() + view.destinations.size()));
    t.raw("{");
    t.key("job");
    t.number(view.job.value);
    t.raw(",");
    t.key("query");
    t.string(view.query);
    t.raw(",");
    t.key("within");
    t.array(view.within, [&](const ipc::GroupDto& g) { text_of(t, g); });
    t.raw(",");
    t.key("withinLabel");
    t.string(view.within_label);
    t.raw(",");
    t.key("order");
    t.string(ipc::wire(view.order));
    t.raw(",");
    t.key("arrangement");
    t.array(view.arrangement, [&](const std::string& s) { t.string(s); });
    t.raw(",");
    t.key("offeredFlags");
    t.array(view.offered_flags, [&](ipc::FlagKindDto kind) { t.string(ipc::wire(kind)); });
    t.raw(",");
    t.key("flagsOffer");
    t.raw(json::write_compact(write_json(view.flags_offer)));
    t.raw(",");
    t.key("menu");
    t.array(view.menu, [&](const FilterOptionDto& o) { text_of(t, o); });
    t.raw(",");
    t.key("roots");
    t.array(view.roots, [&](std::uint32_t n) { t.number(n); });
    t.raw(",");
    t.key("rows");
    t.array(view.rows, [&](const SubjectRowDto& r) { text_of(t, r); });
    t.raw(",");
    t.key("groupBy");
    t.optional_string(view.group_by);
    t.raw(",");
    t.key("groupScope");
    t.optional_string(view.group_scope);
    t.raw(",");
    t.key("groups");
    t.array(view.groups, [&](const GroupDestinationDto& g) { text_of(t, g); });
    t.raw(",");
    t.key("sections");
    t.array(view.sections, [&](const SectionDto& s) { text_of(t, s); });
    t.raw(",");
    t.key("elsewhere");
    t.array(view.elsewhere, [&](const SubjectRowDto& r) { text_of(t, r); });
    t.raw(",");
    t.key("destinations");
    t.array(view.destinations, [&](const SubjectRowDto& r) { text_of(t, r); });
    t.raw(",");
    t.key("everyone");
    t.number(view.everyone);
    t.raw(",");
    t.key("pulledAtMs");
    t.number(view.pulled_at_ms);
    t.raw(",");
    t.key("journals");
    t.raw(json::write_compact(write_json(view.journals)));
    t.raw(",");
    t.key("refusal");
    if (view.refusal)
        t.string(to_string(*view.refusal));
    else
        t.raw("null");
    t.raw("}");
    // Text that is not UTF-8 goes to the JSON writer, which refuses it.
    if (!t.well_formed) return json::write_compact(write_json(view));
    return std::move(t.out);
}

}  // namespace zev::jobs
