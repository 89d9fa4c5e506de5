/*
 * Turns the drawn photos view and the records nested in it into JSON trees. The overload for the
 * whole view walks its photos, each photo calls the overloads for its subjects, groups, taps and
 * falls, and every result is a json::Out that the caller stores under one of its own keys.
 * Variants go through contract::Case or contract::tag_only and enums through word_of, so the
 * spelling of tags and words stays with the contract types. array_of and object_or_null lift the
 * single-record overloads to lists and optionals. No state is kept between calls.
 */
#include "desktop/src/decisions/photos_view_json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/support/overload.hpp"
#include "desktop/src/ipc/contract.hpp"
#include "wire/records.hpp"

namespace zev::assign {
namespace {

// Declared ahead for the records that nest them; being in the unnamed namespace, they cannot be
// called from other translation units, unlike the overloads the header offers.
json::Out write_json(const SectionScope& scope);
json::Out write_json(const FallsEdgeDto& edge);
// This one has to be declared before array_of. Argument-dependent lookup for a std::string
// searches namespace std only, so an overload declared after the template would not be found when
// array_of is instantiated for source paths.
json::Out write_json(const std::string& text);

// Picks the overload by element type, keeps order and duplicates, and gives [] for an empty list,
// so a reader of the page's form can loop without testing for null.
template <class T>
json::Out array_of(const std::vector<T>& items) {
    json::Out out = json::Out::array();
    for (const T& item : items) out.push_back(write_json(item));
    return out;
}

// An unset optional becomes an explicit null rather than a missing key, while a set one is written
// in full by the overload for T.
template <class T>
json::Out object_or_null(const std::optional<T>& v) {
    return v ? write_json(*v) : json::Out(nullptr);
}

// The switch has no default label, so a compiler that warns about unhandled enumerators can point
// here when one is added. The same holds for the other word_of overloads.
contract::Word<contract::Unresolved> word_of(Unresolved why) {
    using W = contract::Unresolved;
    switch (why) {
        case Unresolved::anchor_absent:
            return W::anchor_absent;
        case Unresolved::field_not_offered:
            return W::field_not_offered;
        case Unresolved::no_value:
            return W::no_value;
    }
    // Reached only by a value outside the listed enumerators; the function still has to return
    // some word.
    return W::anchor_absent;
}

// Says why a photo's code leads to no subjects. Used for the unknown arm of TaggedDto alone; a tag
// that does name subjects carries no such word.
contract::Word<contract::UnknownCodeDto> word_of(UnknownCodeDto why) {
    using W = contract::UnknownCodeDto;
    switch (why) {
        case UnknownCodeDto::NotRead:
            return W::not_read;
        case UnknownCodeDto::Checking:
            return W::checking;
        case UnknownCodeDto::Stale:
            return W::stale;
        case UnknownCodeDto::NoLongerMatches:
            return W::no_longer_matches;
        case UnknownCodeDto::NotOnThisMachine:
            return W::not_on_this_machine;
        case UnknownCodeDto::NamesNobody:
            return W::names_nobody;
        case UnknownCodeDto::Unreadable:
            return W::unreadable;
        case UnknownCodeDto::NoKey:
            return W::no_key;
    }
    // As above, reached only by a value outside the enumerators. It reads as a code naming nobody,
    // so no person is claimed for it.
    return W::names_nobody;
}

// Takes a status that is present; the photo overload handles an absent one itself and writes null,
// which is a different answer from undecided.
contract::Word<contract::FrameStatusDto> word_of(FrameStatusDto status) {
    using W = contract::FrameStatusDto;
    switch (status) {
        case FrameStatusDto::Assigned:
            return W::assigned;
        case FrameStatusDto::Boundary:
            return W::boundary;
        case FrameStatusDto::Tagged:
            return W::tagged;
        case FrameStatusDto::Undecided:
            return W::undecided;
        case FrameStatusDto::TagDisagrees:
            return W::tag_disagrees;
        case FrameStatusDto::UnknownTag:
            return W::unknown_tag;
        case FrameStatusDto::BeforeFirstTap:
            return W::before_first_tap;
        case FrameStatusDto::Uncalibrated:
            return W::uncalibrated;
        case FrameStatusDto::VoidedSubject:
            return W::voided_subject;
        case FrameStatusDto::UnresolvedSubject:
            return W::unresolved_subject;
        case FrameStatusDto::MissingTaps:
            return W::missing_taps;
        case FrameStatusDto::CalibrationFrame:
            return W::calibration_frame;
        case FrameStatusDto::AwaitingPhoneLog:
            return W::awaiting_phone_log;
    }
    // A value outside the enumerators reads as undecided, which does not claim that the photo was
    // assigned.
    return W::undecided;
}

contract::Word<contract::JournalsStateDto> word_of(JournalsStateDto state) {
    using W = contract::JournalsStateDto;
    switch (state) {
        case JournalsStateDto::NothingHere:
            return W::nothing_here;
        case JournalsStateDto::Read:
            return W::read;
        case JournalsStateDto::CouldNotBeRead:
            return W::could_not_be_read;
    }
    return W::nothing_here;
}

// The job and unassigned arms have nothing beside their tag, so tag_only is enough; the named arm
// also carries the section's value. The visitor has no catch-all lambda, so an alternative added
// to the variant stops the build here until it gets an arm. The other visits in this file work the
// same way.
json::Out write_json(const SectionScope& scope) {
    using U = contract::SectionScopeDto;
    return std::visit(Overload{[](const SectionScope::Job&) { return contract::tag_only(U::job); },
                               [](const SectionScope::Named& n) {
                                   contract::Case<U, contract::NamedScope> out(U::named);
                                   out[contract::NamedScope::value] = n.value;
                                   return std::move(out).done();
                               },
                               [](const SectionScope::Unassigned&) { return contract::tag_only(U::unassigned); }},
                      scope.kind);
}

// An edge is what bounds a fall on one side, either another tap or a session. The tag tells the
// two apart, since both arms carry an instant under atMs.
json::Out write_json(const FallsEdgeDto& edge) {
    using U = contract::FallsEdgeDto;
    return std::visit(Overload{[](const FallsEdgeDto::Tap& t) {
                                   using K = contract::FallsTapDto;
                                   contract::Case<U, K> out(U::tap);
                                   out[K::atMs] = t.at_ms;
                                   // The names are held behind a pointer-like member and
                                   // dereferenced without a test, so whoever builds the edge must
                                   // have set them. The falls and nearby overloads rely on the
                                   // same.
                                   out[K::names] = write_json(*t.names);
                                   return std::move(out).done();
                               },
                               [](const FallsEdgeDto::Session& s) {
                                   using K = contract::FallsSessionEdge;
                                   contract::Case<U, K> out(U::session);
                                   out[K::atMs] = wire::to_json(s.at_ms);
                                   return std::move(out).done();
                               }},
                      edge.value);
}

// Exists so that array_of can also take lists of plain text, such as a photo's source paths.
json::Out write_json(const std::string& text) { return json::Out(text); }

}  // namespace

// An issued subject is identified by its id, a provisional one by the pair of device and seq. Both
// arms write a key as well, next to the identity and not in place of it.
json::Out write_json(const SubjectRefDto& ref) {
    using U = contract::SubjectRefDto;
    return std::visit(Overload{[](const SubjectRefDto::Issued& i) {
                                   using K = contract::IssuedRefDto;
                                   contract::Case<U, K> out(U::issued);
                                   out[K::id] = i.id.value;
                                   out[K::key] = i.key;
                                   return std::move(out).done();
                               },
                               [](const SubjectRefDto::Provisional& p) {
                                   using K = contract::ProvisionalRefDto;
                                   contract::Case<U, K> out(U::provisional);
                                   out[K::device] = p.device;
                                   out[K::seq] = p.seq;
                                   out[K::key] = wire::to_json(p.key);
                                   return std::move(out).done();
                               }},
                      ref.value);
}

// Three outcomes are kept apart: a group that was resolved, a reading that failed with a reason,
// and no reading at all. The last has no reason to give, so it is a bare tag.
json::Out write_json(const GroupReadingDto& reading) {
    using U = contract::GroupReadingDto;
    return std::visit(Overload{[](const GroupReadingDto::Resolved& r) {
                                   using K = contract::GroupResolved;
                                   contract::Case<U, K> out(U::resolved);
                                   out[K::key] = r.key;
                                   out[K::field] = r.field;
                                   out[K::dimension] = r.dimension;
                                   out[K::value] = r.value;
                                   // The scope is a tagged value of its own, nested here, and not
                                   // a plain string like the key, field, dimension and value
                                   // before it.
                                   out[K::scope] = write_json(r.scope);
                                   out[K::scopeField] = wire::to_json(r.scope_field);
                                   return std::move(out).done();
                               },
                               [](const GroupReadingDto::NotResolved& u) {
                                   using K = contract::GroupUnresolved;
                                   contract::Case<U, K> out(U::unresolved);
                                   out[K::why] = contract::out(word_of(u.why));
                                   return std::move(out).done();
                               },
                               [](const GroupReadingDto::NotRead&) { return contract::tag_only(U::not_read); }},
                      reading.value);
}

// What a tap stands for. Named lists subjects and group nests a full group reading, which may
// itself be unresolved; undone and unsettled carry nothing more than their tag.
json::Out write_json(const TapNamesDto& names) {
    using U = contract::TapNamesDto;
    return std::visit(Overload{[](const TapNamesDto::Named& n) {
                                   using K = contract::TaggedSubjects;
                                   contract::Case<U, K> out(U::named);
                                   out[K::subjects] = array_of(n.subjects);
                                   return std::move(out).done();
                               },
                               [](const TapNamesDto::Undone&) { return contract::tag_only(U::undone); },
                               [](const TapNamesDto::Unsettled&) { return contract::tag_only(U::unsettled); },
                               [](const TapNamesDto::Group& g) {
                                   using K = contract::TapGroup;
                                   contract::Case<U, K> out(U::group);
                                   out[K::group] = write_json(g.group);
                                   return std::move(out).done();
                               }},
                      names.value);
}

// Writes the tap a photo falls at together with the edges on both sides of it, the band in
// milliseconds and the instants of the resumes.
json::Out write_json(const FallsDto& falls) {
    using K = contract::FallsDto;
    contract::Object<K> out;
    out[K::before] = write_json(falls.before);
    // The middle tap uses the key type of the tap edge but is written as a plain object without a
    // tag, because this place can hold nothing but a tap. A reader must not expect the tagged form
    // of before and after here.
    contract::Object<contract::FallsTapDto> tap;
    tap[contract::FallsTapDto::atMs] = falls.tap.at_ms;
    tap[contract::FallsTapDto::names] = write_json(*falls.tap.names);
    out[K::tap] = std::move(tap).done();
    out[K::after] = write_json(falls.after);
    out[K::bandMs] = falls.band_ms;
    // Filled by hand because array_of needs a write_json for its element type and there is none
    // for an integer. With no resumes the key still holds [].
    json::Out resumes = json::Out::array();
    for (const std::int64_t at : falls.resumes) resumes.push_back(at);
    out[K::resumes] = std::move(resumes);
    return std::move(out).done();
}

json::Out write_json(const NearbyTapDto& tap) {
    using K = contract::NearbyTapDto;
    contract::Object<K> out;
    out[K::atMs] = tap.at_ms;
    out[K::names] = write_json(*tap.names);
    out[K::filed] = tap.filed;
    out[K::doubtful] = tap.doubtful;
    return std::move(out).done();
}

// Set only for photos whose tag says something; the photo overload writes null when it is unset.
// The subjects arm shares its key type with the named arm of TapNamesDto, so both lists sit under
// the same key.
json::Out write_json(const TaggedDto& tagged) {
    using U = contract::TaggedDto;
    return std::visit(Overload{[](const TaggedDto::Subjects& s) {
                                   using K = contract::TaggedSubjects;
                                   contract::Case<U, K> out(U::subjects);
                                   out[K::subjects] = array_of(s.subjects);
                                   return std::move(out).done();
                               },
                               [](const TaggedDto::Unknown& u) {
                                   using K = contract::TaggedUnknown;
                                   contract::Case<U, K> out(U::unknown);
                                   out[K::why] = contract::out(word_of(u.why));
                                   return std::move(out).done();
                               }},
                      tagged.value);
}

// Where the photo stood before the decision. The subjects are a list and the group an optional, so
// a photo that came from nobody gives [] and null.
json::Out write_json(const MovedDto& moved) {
    using K = contract::MovedDto;
    contract::Object<K> out;
    out[K::from] = array_of(moved.from);
    out[K::fromGroup] = object_or_null(moved.from_group);
    out[K::atMs] = moved.at_ms;
    out[K::changedSince] = moved.changed_since;
    out[K::confirmed] = moved.confirmed;
    return std::move(out).done();
}

// One flat object per photo. Lists are written as arrays even when empty, nested optional records
// as null when unset.
json::Out write_json(const PhotoDto& p) {
    using K = contract::PhotoDto;
    contract::Object<K> out;
    out[K::sourcePaths] = array_of(p.source_paths);
    out[K::id] = p.id;
    out[K::tile] = p.tile;
    out[K::thumbnail] = p.thumbnail;
    out[K::large] = p.large;
    out[K::body] = p.body;
    out[K::model] = p.model;
    out[K::shotAtMs] = p.shot_at_ms;
    out[K::correctedAtMs] = wire::to_json(p.corrected_at_ms);
    out[K::offsetMs] = wire::to_json(p.offset_ms);
    out[K::orientation] = p.orientation;
    out[K::width] = wire::to_json(p.width);
    out[K::height] = wire::to_json(p.height);
    // Status cannot go through object_or_null, since a word_of result needs contract::out and
    // there is no write_json for the enum; the null is therefore spelled out.
    out[K::status] = p.status ? contract::out(word_of(*p.status)) : json::Out(nullptr);
    out[K::subjects] = array_of(p.subjects);
    out[K::matched] = array_of(p.matched);
    out[K::group] = object_or_null(p.group);
    out[K::matchedGroup] = object_or_null(p.matched_group);
    out[K::tagged] = object_or_null(p.tagged);
    out[K::tapped] = array_of(p.tapped);
    out[K::moved] = object_or_null(p.moved);
    out[K::tapAtMs] = wire::to_json(p.tap_at_ms);
    out[K::gapBeforeMs] = wire::to_json(p.gap_before_ms);
    out[K::gapAfterMs] = wire::to_json(p.gap_after_ms);
    out[K::device] = wire::to_json(p.device);
    out[K::phone] = wire::to_json(p.phone);
    out[K::calibration] = wire::to_json(p.calibration);
    out[K::foreignScreen] = wire::to_json(p.foreign_screen);
    out[K::falls] = object_or_null(p.falls);
    out[K::nearby] = array_of(p.nearby);
    return std::move(out).done();
}

// The root of the tree. Unlike the text route of the sheet, it holds the trees of all photos at
// once.
json::Out write_json(const PhotosView& view) {
    using K = contract::PhotosView;
    contract::Object<K> out;
    out[K::photos] = array_of(view.photos);
    // The journals word sits in an object of its own with a single key, so it is found one level
    // deeper than the neighbouring values.
    contract::Object<contract::PhotosJournals> state;
    state[contract::PhotosJournals::journals] = contract::out(word_of(view.journals));
    out[K::journals] = std::move(state).done();
    out[K::uncalibrated] = wire::to_json(view.uncalibrated);
    out[K::heldScreens] = wire::to_json(view.held_screens);
    out[K::namesPulledAtMs] = wire::to_json(view.names_pulled_at_ms);
    out[K::checking] = view.checking;
    return std::move(out).done();
}

}  // namespace zev::assign
