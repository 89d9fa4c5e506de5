#include "desktop/src/calibration/view_json.hpp"

#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "desktop/src/ipc/contract.hpp"
#include "wire/records.hpp"

namespace zev::calibration {

json::Out write_json(const PhotoRef& ref, const AddressOf& address_of) {
    ImageAddresses addresses = address_of(ref);
    return wire::to_json(wire::PhotoRefDto{.id = ref.id,
                                           .tile = std::move(addresses.tile),
                                           .thumbnail = std::move(addresses.thumbnail),
                                           .body = ref.body,
                                           .model = ref.model,
                                           .shotAtMs = ref.shot_at_ms});
}

namespace {

json::Out refs_json(const std::vector<PhotoRef>& refs, const AddressOf& address_of) {
    json::Out list = json::Out::array();
    for (const PhotoRef& ref : refs) list.push_back(write_json(ref, address_of));
    return list;
}

// One case of the outcome with its detail record beside the tag.
template <class Detail, class CaseRecord>
json::Out with_detail(contract::Word<contract::BodyOutcome> word, contract::Object<Detail>&& detail) {
    contract::Case<contract::BodyOutcome, CaseRecord> o(word);
    o[CaseRecord::detail] = std::move(detail).done();
    return std::move(o).done();
}

json::Out outcome_json(const BodyOutcome& outcome, const AddressOf& address_of) {
    using U = contract::BodyOutcome;
    return std::visit(
        [&](const auto& arm) {
            using T = std::decay_t<decltype(arm)>;
            if constexpr (std::is_same_v<T, BodyOutcome::Found>) {
                using K = contract::BodyFound;
                contract::Object<K> detail;
                detail[K::photos] = refs_json(arm.photos, address_of);
                detail[K::offsetMs] = arm.offset_ms;
                detail[K::windowMs] = arm.window_ms;
                detail[K::typed] = arm.typed;
                detail[K::secondUndecoded] =
                    arm.second_undecoded ? write_json(*arm.second_undecoded, address_of) : json::Out(nullptr);
                return with_detail<K, contract::BodyFoundCase>(U::found, std::move(detail));
            } else if constexpr (std::is_same_v<T, BodyOutcome::Contradicted>) {
                using K = contract::BodyPhotos;
                contract::Object<K> detail;
                detail[K::photos] = refs_json(arm.photos, address_of);
                return with_detail<K, contract::BodyContradictedCase>(U::contradicted, std::move(detail));
            } else if constexpr (std::is_same_v<T, BodyOutcome::NoneDecoded>) {
                using K = contract::BodyNoneDecoded;
                contract::Object<K> detail;
                detail[K::lookedAt] = arm.looked_at;
                detail[K::fromMs] = arm.from_ms;
                detail[K::toMs] = arm.to_ms;
                detail[K::nearest] = refs_json(arm.nearest, address_of);
                return with_detail<K, contract::BodyNoneDecodedCase>(U::none_decoded, std::move(detail));
            } else if constexpr (std::is_same_v<T, BodyOutcome::NothingShotNearby>) {
                return contract::tag_only(U::nothing_shot_nearby);
            } else if constexpr (std::is_same_v<T, BodyOutcome::ForeignCode>) {
                using K = contract::BodyForeignCode;
                contract::Object<K> detail;
                detail[K::photo] = write_json(arm.photo, address_of);
                detail[K::session] = arm.session;
                return with_detail<K, contract::BodyForeignCodeCase>(U::foreign_code, std::move(detail));
            } else {
                using K = contract::BodyPhotoCount;
                contract::Object<K> detail;
                detail[K::photos] = arm.photos;
                return with_detail<K, contract::BodyNoPassCase>(U::no_pass_on_this_phone, std::move(detail));
            }
        },
        outcome.value);
}

}  // namespace

json::Out write_json(const CalibrationView& view, const AddressOf& address_of) {
    json::Out days = json::Out::array();
    for (const DayRow& day : view.days) {
        json::Out passes = json::Out::array();
        for (const PassRow& pass : day.passes) {
            json::Out bodies = json::Out::array();
            for (const BodyRow& row : pass.bodies) {
                using B = contract::CalibrationBody;
                contract::Object<B> b;
                b[B::body] = row.body;
                b[B::model] = row.model;
                b[B::outcome] = outcome_json(row.outcome, address_of);
                b[B::designated] = refs_json(row.designated, address_of);
                bodies.push_back(std::move(b).done());
            }
            using P = contract::CalibrationPass;
            contract::Object<P> p;
            p[P::device] = pass.device.text;
            p[P::phone] = wire::to_json(pass.phone);
            p[P::atMs] = pass.at_ms;
            p[P::zoneKnown] = pass.zone_known;
            p[P::bodies] = std::move(bodies);
            passes.push_back(std::move(p).done());
        }
        using D = contract::CalibrationDay;
        contract::Object<D> d;
        d[D::day] = day.day;
        d[D::passes] = std::move(passes);
        days.push_back(std::move(d).done());
    }
    using K = contract::CalibrationView;
    contract::Object<K> o;
    o[K::days] = std::move(days);
    if (view.refused) {
        using R = contract::CalibrationRefusedBody;
        json::Out devices = json::Out::array();
        for (const DeviceId& d : view.refused->devices) devices.push_back(d.text);
        contract::Object<R> refused;
        refused[R::body] = view.refused->body.text;
        refused[R::devices] = std::move(devices);
        o[K::refused] = std::move(refused).done();
    } else {
        o[K::refused] = nullptr;
    }
    o[K::attention] = view.attention;
    return std::move(o).done();
}

}  // namespace zev::calibration
