#include "desktop/src/scan/operator_lines.hpp"

#include <algorithm>
#include <limits>
#include <set>

#include "core/support/try.hpp"
#include "desktop/src/scan_dir/tagged_json.hpp"
#include "core/saturating/saturating.hpp"

namespace zev::scan {

namespace json_forms = scan_dir::json_forms;

namespace {

constexpr std::string_view decision_fields[] = {"photo", "to", "from", "from_group", "at_ms", "confirmed", "withdrawn"};
constexpr std::string_view input_words[] = {"typed", "picked", "designated", "excluded"};
constexpr std::string_view typed_fields[] = {"photo", "device", "hh_mm_ss", "at_ms"};
constexpr std::string_view picked_fields[] = {"photo", "decoded", "at_ms"};
constexpr std::string_view plain_fields[] = {"photo", "at_ms"};
constexpr std::string_view screen_words[] = {"seen", "dismissed"};
constexpr std::string_view seen_fields[] = {"session", "body", "shot_at_ms", "at_ms"};
constexpr std::string_view dismissed_fields[] = {"session", "at_ms"};
constexpr std::string_view hidden_fields[] = {"photo", "hidden", "at_ms"};

// Looks for `keys` in order: the first one absent is the error. `optional`
// keys are skipped.
json::Result<void> present(const json::Record& record, std::span<const std::string_view> keys,
                           std::span<const std::string_view> optional = {}) {
    for (std::string_view key : keys) {
        if (std::find(optional.begin(), optional.end(), key) != optional.end()) continue;
        ZEV_TRY(record.required(key));
    }
    return {};
}

json::Result<std::pair<std::int64_t, std::string>> read_decoded(const json::Value& v) {
    if (!v.is_array()) return std::unexpected(json::invalid_type(v, "a tuple of size 2"));
    if (v.items().size() != 2)
        return std::unexpected(
            json::Error::custom("invalid length " + std::to_string(v.items().size()) + ", expected a tuple of size 2"));
    std::int64_t instant = ZEV_TRY(json::read_i64(v.items()[0]));
    std::string session = ZEV_TRY(json::read_string(v.items()[1]));
    return std::pair{instant, std::move(session)};
}

template <class Read>
auto decode_line(std::string_view line, Read&& read) -> std::invoke_result_t<Read, const json::Value&> {
    json::Value value = ZEV_TRY(json::parse(line));
    return read(value);
}

json::Out ref_json(const SubjectRef& ref) { return zev::write_json(ref); }

}  // namespace

std::optional<Decision> Decision::withdrawing(std::int64_t when) const {
    if (!to) return std::nullopt;
    Decision out;
    out.photo = photo;
    out.to = to;
    out.at_ms = when;
    out.kind = DecisionKind::Withdrawn;
    if (const auto* person = std::get_if<SubjectRef>(&*to))
        out.from = {*person};
    else
        out.from_group = std::get<WireGroup>(*to);
    return out;
}

bool Decision::puts_back() const {
    if (kind == DecisionKind::Confirmed || !to) return false;
    if (const auto* person = std::get_if<SubjectRef>(&*to))
        return !from_group && from.size() == 1 && from.front() == *person;
    return from.empty() && from_group && *from_group == std::get<WireGroup>(*to);
}

std::int64_t next_at_ms(const std::vector<Decision>& on_file, const std::vector<std::string>& photos,
                        std::int64_t now_ms) {
    std::set<std::string_view> covered(photos.begin(), photos.end());
    std::optional<std::int64_t> latest;
    for (const Decision& d : on_file)
        if (covered.contains(d.photo)) latest = std::max(latest.value_or(d.at_ms), d.at_ms);
    if (!latest) return now_ms;
    std::int64_t after = sat::next(*latest);
    return std::max(now_ms, after);
}

const std::string& OperatorInput::photo() const {
    return std::visit([](const auto& input) -> const std::string& { return input.photo; }, value);
}

namespace operator_lines {

json::Out write_json(const WireGroup& group) {
    json::Out out = json::Out::object();
    out["type"] = "group";
    out["anchor"] = group.anchor.value;
    out["field"] = group.field.text();
    return out;
}

json::Out write_json(const Decision& decision) {
    json::Out out = json::Out::object();
    out["photo"] = decision.photo;
    if (!decision.to)
        out["to"] = nullptr;
    else if (const auto* person = std::get_if<SubjectRef>(&*decision.to))
        out["to"] = ref_json(*person);
    else
        out["to"] = write_json(std::get<WireGroup>(*decision.to));
    json::Out from = json::Out::array();
    for (const SubjectRef& ref : decision.from) from.push_back(ref_json(ref));
    out["from"] = std::move(from);
    if (decision.from_group) out["from_group"] = write_json(*decision.from_group);
    out["at_ms"] = decision.at_ms;
    if (decision.kind == DecisionKind::Confirmed) out["confirmed"] = true;
    if (decision.kind == DecisionKind::Withdrawn) out["withdrawn"] = true;
    return out;
}

json::Out write_json(const OperatorInput& input) {
    json::Out out = json::Out::object();
    out["input"] = std::string(input_words[input.value.index()]);
    if (const auto* t = std::get_if<OperatorInput::Typed>(&input.value)) {
        out["photo"] = t->photo;
        out["device"] = t->device.text;
        out["hh_mm_ss"] = t->hh_mm_ss;
        out["at_ms"] = t->at_ms;
    } else if (const auto* p = std::get_if<OperatorInput::Picked>(&input.value)) {
        out["photo"] = p->photo;
        if (p->decoded) {
            json::Out pair = json::Out::array();
            pair.push_back(p->decoded->first);
            pair.push_back(p->decoded->second);
            out["decoded"] = std::move(pair);
        } else {
            out["decoded"] = nullptr;
        }
        out["at_ms"] = p->at_ms;
    } else {
        std::visit(
            [&](const auto& plain) {
                out["photo"] = plain.photo;
                out["at_ms"] = plain.at_ms;
            },
            input.value);
    }
    return out;
}

json::Out write_json(const ScreenLine& line) {
    json::Out out = json::Out::object();
    out["line"] = std::string(screen_words[line.value.index()]);
    if (const auto* seen = std::get_if<ScreenLine::Seen>(&line.value)) {
        out["session"] = seen->session;
        out["body"] = seen->body;
        out["shot_at_ms"] = seen->shot_at_ms ? json::Out(*seen->shot_at_ms) : json::Out(nullptr);
        out["at_ms"] = seen->at_ms;
    } else {
        const auto& dismissed = std::get<ScreenLine::Dismissed>(line.value);
        out["session"] = dismissed.session;
        out["at_ms"] = dismissed.at_ms;
    }
    return out;
}

json::Out write_json(const HiddenLine& line) {
    json::Out out = json::Out::object();
    out["photo"] = line.photo;
    out["hidden"] = line.hidden;
    out["at_ms"] = line.at_ms;
    return out;
}

json::Result<WireGroup> read_wire_group(const json::Value& v) {
    auto record = ZEV_TRY(json::Record::open(v, "WireGroup", {"anchor", "field"}));
    SubjectId anchor = ZEV_TRY(record.required("anchor", read_subject_id));
    std::string field = ZEV_TRY(record.required("field", json::read_string));
    auto dimension = DimensionField::try_from(field);
    if (!dimension) return std::unexpected(json::Error::custom(dimension.error().message()));
    return WireGroup{anchor, std::move(*dimension)};
}

json::Result<Decision> read_decision(const json::Value& v) {
    auto record = ZEV_TRY(json::Record::open(v, "Decision", decision_fields));
    constexpr std::string_view required[] = {"photo", "from", "at_ms"};
    ZEV_TRY(present(record, required));
    Decision d;
    d.photo = ZEV_TRY(record.required("photo", json::read_string));
    if (const json::Value* to = record.field("to"); to && !to->is_null()) {
        if (auto person = read_subject_ref(*to))
            d.to = WireMovedTo(std::move(*person));
        else if (auto group = read_wire_group(*to))
            d.to = WireMovedTo(std::move(*group));
        else
            return std::unexpected(json::Error::custom("data did not match any variant of untagged enum WireMovedTo"));
    }
    d.from =
        ZEV_TRY(record.required("from", [](const json::Value& f) { return json::read_array(f, read_subject_ref); }));
    d.from_group = ZEV_TRY(record.optional("from_group", read_wire_group));
    d.at_ms = ZEV_TRY(record.required("at_ms", json::read_i64));
    bool confirmed = ZEV_TRY(record.or_default("confirmed", json::read_bool, false));
    bool withdrawn = ZEV_TRY(record.or_default("withdrawn", json::read_bool, false));
    if (confirmed && withdrawn)
        return std::unexpected(json::Error::custom("a decision line is both a confirmation and a withdrawal"));
    d.kind = confirmed ? DecisionKind::Confirmed : withdrawn ? DecisionKind::Withdrawn : DecisionKind::Moved;
    return d;
}

json::Result<OperatorInput> read_input(const json::Value& v) {
    std::size_t which =
        ZEV_TRY(json_forms::variant_of(v, "input", input_words, "internally tagged enum OperatorInput"));
    switch (which) {
        case 0: {
            auto f = ZEV_TRY(json_forms::Fields::open(v, "input", "OperatorInput::Typed", typed_fields));
            ZEV_TRY(present(*f, typed_fields));
            OperatorInput::Typed t;
            t.photo = ZEV_TRY(f->required("photo", json::read_string));
            t.device = ZEV_TRY(f->required("device", read_device_id));
            t.hh_mm_ss = ZEV_TRY(f->required("hh_mm_ss", json::read_string));
            t.at_ms = ZEV_TRY(f->required("at_ms", json::read_i64));
            return OperatorInput{t};
        }
        case 1: {
            auto f = ZEV_TRY(json_forms::Fields::open(v, "input", "OperatorInput::Picked", picked_fields));
            constexpr std::string_view optional[] = {"decoded"};
            ZEV_TRY(present(*f, picked_fields, optional));
            OperatorInput::Picked p;
            p.photo = ZEV_TRY(f->required("photo", json::read_string));
            p.decoded = ZEV_TRY(f->optional("decoded", read_decoded));
            p.at_ms = ZEV_TRY(f->required("at_ms", json::read_i64));
            return OperatorInput{p};
        }
        default: {
            auto f = ZEV_TRY(json_forms::Fields::open(
                v, "input", which == 2 ? "OperatorInput::Designated" : "OperatorInput::Excluded", plain_fields));
            ZEV_TRY(present(*f, plain_fields));
            std::string photo = ZEV_TRY(f->required("photo", json::read_string));
            std::int64_t at_ms = ZEV_TRY(f->required("at_ms", json::read_i64));
            if (which == 2) return OperatorInput{OperatorInput::Designated{std::move(photo), at_ms}};
            return OperatorInput{OperatorInput::Excluded{std::move(photo), at_ms}};
        }
    }
}

json::Result<ScreenLine> read_screen_line(const json::Value& v) {
    std::size_t which = ZEV_TRY(json_forms::variant_of(v, "line", screen_words, "internally tagged enum ScreenLine"));
    if (which == 0) {
        auto f = ZEV_TRY(json_forms::Fields::open(v, "line", "ScreenLine::Seen", seen_fields));
        constexpr std::string_view optional[] = {"shot_at_ms"};
        ZEV_TRY(present(*f, seen_fields, optional));
        ScreenLine::Seen seen;
        seen.session = ZEV_TRY(f->required("session", json::read_string));
        seen.body = ZEV_TRY(f->required("body", json::read_string));
        seen.shot_at_ms = ZEV_TRY(f->optional("shot_at_ms", json::read_i64));
        seen.at_ms = ZEV_TRY(f->required("at_ms", json::read_i64));
        return ScreenLine{seen};
    }
    auto f = ZEV_TRY(json_forms::Fields::open(v, "line", "ScreenLine::Dismissed", dismissed_fields));
    ZEV_TRY(present(*f, dismissed_fields));
    ScreenLine::Dismissed dismissed;
    dismissed.session = ZEV_TRY(f->required("session", json::read_string));
    dismissed.at_ms = ZEV_TRY(f->required("at_ms", json::read_i64));
    return ScreenLine{dismissed};
}

json::Result<HiddenLine> read_hidden_line(const json::Value& v) {
    auto record = ZEV_TRY(json::Record::open(v, "HiddenLine", hidden_fields));
    ZEV_TRY(present(record, hidden_fields));
    HiddenLine line;
    line.photo = ZEV_TRY(record.required("photo", json::read_string));
    line.hidden = ZEV_TRY(record.required("hidden", json::read_bool));
    line.at_ms = ZEV_TRY(record.required("at_ms", json::read_i64));
    return line;
}

json::Result<Decision> decode_decision(std::string_view line) { return decode_line(line, read_decision); }
json::Result<OperatorInput> decode_input(std::string_view line) { return decode_line(line, read_input); }
json::Result<ScreenLine> decode_screen_line(std::string_view line) { return decode_line(line, read_screen_line); }
json::Result<HiddenLine> decode_hidden_line(std::string_view line) { return decode_line(line, read_hidden_line); }

}  // namespace operator_lines

}  // namespace zev::scan
