/*
 * Builds the photo sheet of one job, either as a value or directly as JSON text. gather fills the
 * inputs from Scans, then body_of reads the job's records, calibrates the clocks, matches, draws
 * the photos and collects the image addresses. Without a sink the photos stay in the sheet; with a
 * SheetText they are written as they are drawn, and finish puts the rest of the sheet around them.
 * filed_view runs the same matching and drawing for a press, but keeps only where each photo is
 * filed.
 */
#include "desktop/src/decisions/sheet.hpp"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text/utf8.hpp"
#include "wire/records.hpp"
#include "desktop/src/images/names.hpp"
#include "desktop/src/scan/assign.hpp"
#include "desktop/src/calibration/calibration.hpp"
#include "desktop/src/calibration/view_json.hpp"
#include "desktop/src/scan/catalog.hpp"
#include "desktop/src/scan/job_sources.hpp"
#include "desktop/src/scan/last_scan.hpp"
#include "desktop/src/scan/retag.hpp"
#include "desktop/src/scan/sources.hpp"

namespace zev::decisions {

namespace assign = scan::assign;
namespace last_scan = scan::last_scan;
namespace disk = scan::disk;
namespace sources = scan::sources;
using scan::calibration_photos;
using scan::Catalog;
using scan::Decision;
using scan::DecisionKind;
using scan::Index;
using scan::job_sources;
using scan::Logical;
using scan::OperatorInput;
using scan::Scans;
using scan::ScreenLine;
using scan::state_of;
using scan::WireGroup;

using calibration::addresses_in;
using calibration::calibrate_rows;

using scan_dir::ScanDir;

namespace view_rows = ::zev::matching;

namespace {

using Addressed = std::pair<std::string, clock::ImageAddresses>;

// The calibration of a job without photos, inputs, screens or phones. The local static is built
// once, on first use and safely across threads, and the reference stays valid until the program
// ends.
const clock::Calibrated& nothing_calibrated() {
    static const clock::Calibrated none = [] {
        const clock::Phones phones;
        return clock::calibrate_job({}, {}, {}, phones);
    }();
    return none;
}

GroupTarget target_of(const WireGroup& group) { return GroupTarget{group.anchor, group.field}; }

// Reduces the decision lines to the one that stands for each photo, in the form the view reads. A
// photo that assign::standing does not return has no entry, which is not the same as an entry sent
// to nobody.
view_rows::Standing standing_of(const std::vector<Decision>& lines) {
    view_rows::Standing out;
    for (const auto& [photo, line] : assign::standing(lines)) {
        view_rows::StandingLine s;
        // A line without a target is itself a decision: the name was taken off. It has to become
        // ToNobody, or the photo would look undecided and fall back to its match.
        if (!line->to) {
            s.to = view_rows::ToNobody{};
        } else if (const auto* ref = std::get_if<SubjectRef>(&*line->to)) {
            s.to = *ref;
        } else {
            s.to = target_of(std::get<WireGroup>(*line->to));
        }
        s.from = line->from;
        if (line->from_group) s.from_group = target_of(*line->from_group);
        s.at_ms = line->at_ms;
        s.confirmed = line->kind == DecisionKind::Confirmed;
        out.emplace(std::string(photo), std::move(s));
    }
    return out;
}

}  // namespace

// Calibration goes through the ordinary view with nothing in it, so an empty sheet has the same
// shape on the page as a full one.
PhotoSheet PhotoSheet::empty() {
    PhotoSheet sheet;
    sheet.calibration = clock::view({}, clock::Phones{}, nothing_calibrated(), {});
    return sheet;
}

// Takes the sheet by value because its state and photos are moved out. The lookup is a binary
// search, so sheet.addresses must be in ascending id order, as body_of leaves it. With addresses
// for a and c, a search for b lands on c, the ids differ, and empty addresses are returned.
json::Out write_json(PhotoSheet sheet) {
    wire::CalibrationView calibration = calibration::to_wire(sheet.calibration, [&sheet](const clock::PhotoRef& ref) {
        const auto found = std::ranges::lower_bound(sheet.addresses, ref.id, {}, &Addressed::first);
        return found == sheet.addresses.end() || found->first != ref.id ? clock::ImageAddresses{} : found->second;
    });
    // The cast narrows the matcher's view to its wire part, so the matched targets that filed_view
    // reads do not go to the page.
    return wire::to_json(wire::PhotoSheet{.state = std::move(sheet.state),
                                          .photos = static_cast<wire::PhotosView&&>(std::move(sheet.photos)),
                                          .calibration = std::move(calibration)});
}

namespace {

// Where the sheet's photos go as they are drawn, rather than into the sheet.
struct PhotoSink {
    // Once, with the sheet's state and how many rows may be drawn at most,
    // before any photo.
    virtual void begin(const scan::ScanStateDto& state, std::size_t rows) = 0;
    // Called once per drawn photo, in drawing order and with its source files already filled in.
    // The photo belongs to the caller, so a sink must take what it needs before returning.
    virtual void photo(wire::PhotoDto& photo) = 0;

protected:
    // Protected and not virtual: a sink cannot be deleted through this base, so its owner has to
    // hold the concrete type.
    ~PhotoSink() = default;
};

// The sheet's text with its photos written one at a time as they come:
// neither the day's photos nor a tree of any one of them need be held. The
// text is `json::write_compact(write_json(sheet))` for the whole sheet.
class SheetText final : public PhotoSink {
public:
    // Writes everything up to the opening bracket of the photo list and remembers that length.
    // With a state text of 40 characters the prefix is 9 + 40 + 21 = 70 long, and finish later
    // expects the closing bracket at index 70 of the surrounding text. The key order here must
    // match that of wire::PhotoSheet.
    void begin(const scan::ScanStateDto& state, std::size_t rows) override {
        text_ = "{\"state\":";
        wire::append(text_, state);
        text_ += ",\"photos\":{\"photos\":[";
        before_photos_ = text_.size();
        rows_ = rows;
    }

    void photo(wire::PhotoDto& photo) override {
        try {
            if (written_ > 0) text_ += ',';
            wire::append(text_, photo);
        } catch (...) {
            // Kept so that photo_sheet_text can tell a photo that could not be written from a
            // failure elsewhere in the body; both reach it as exceptions out of body_of.
            fault_ = std::current_exception();
            throw;
        }
        // Room for the rest at a quarter over the first ones' mean: a day's
        // text then grows in place, not by moving again and again to a
        // buffer twice its size.
        constexpr std::size_t sample = 64;
        // True once at most, at the 64th photo. With 1064 rows and 128000 characters so far, the
        // mean is 2000, the other 1000 photos are expected to need 2000000, and room for 2500000
        // more is reserved. Sheets of 64 rows or fewer skip this.
        if (++written_ == sample && rows_ > sample) {
            const std::size_t mean = (text_.size() - before_photos_) / sample;
            text_.reserve(text_.size() + (rows_ - sample) * mean / 4 * 5);
        }
    }

    // The finished text: the photos written so far inside the text of the
    // rest of the sheet, which is written without them.
    std::string finish(PhotoSheet rest) {
        // The list must be empty for the check below, whatever the caller left in it.
        rest.photos.photos.clear();
        const std::string around = json::write_compact(write_json(std::move(rest)));
        // The sheet without photos must start with the very prefix begin wrote and then close the
        // list at once. This catches a change in key order as well as a state that differs from
        // the one given to begin. The size is tested before the index, so a short text is not read
        // past its end.
        if (around.compare(0, before_photos_, text_, 0, before_photos_) != 0 || around.size() <= before_photos_ ||
            around[before_photos_] != ']')
            throw std::logic_error("the sheet's photos do not stand where its text lists them");
        // Appends from the closing bracket on, since the prefix is in the text already.
        text_.append(around, before_photos_);
        // A member is not moved from by a plain return, so the move is spelled out to avoid
        // copying the whole text. The object must not be used again.
        return std::move(text_);
    }

    // What writing a photo threw, where it threw.
    std::exception_ptr fault() const { return fault_; }

private:
    std::string text_;
    std::size_t before_photos_ = 0;
    std::size_t rows_ = 0;
    std::size_t written_ = 0;
    std::exception_ptr fault_;
};

}  // namespace

// Takes the photos out of the sheet first, then writes and resets them one by one, so their memory
// is given back while the text grows. The state stays in the sheet because finish needs it again.
std::string write_text(PhotoSheet sheet) {
    std::vector<wire::PhotoDto> photos = std::move(sheet.photos.photos);
    SheetText text;
    text.begin(sheet.state, photos.size());
    for (auto& photo : photos) {
        text.photo(photo);
        photo = wire::PhotoDto{};
    }
    return text.finish(std::move(sheet));
}

// Translates the standing of a photo's tag into the view's words, combining the two enums for
// stale tags into one flat list. The unqualified standing call is resolved through its arguments'
// namespace, photo, and is not the assign::standing used for decisions.
view_rows::TagStanding view_standing(const photo::TagState& tag, const photo::Tagging& tagging) {
    using Is = photo::TagStanding::Is;
    const photo::TagStanding stands = standing(tag, tagging);
    switch (stands.is) {
        case Is::NotRead:
            return view_rows::TagStanding::NotRead;
        case Is::Untagged:
            // A photo without a tag is settled: there is nothing to read again or to look up, so
            // it counts as current.
            return view_rows::TagStanding::Current;
        case Is::Unreadable:
            return view_rows::TagStanding::Unreadable;
        case Is::NotOnThisMachine:
            return view_rows::TagStanding::NotOnThisMachine;
        case Is::NoKey:
            return view_rows::TagStanding::NoKey;
        case Is::Stale:
            switch (stands.while_stale) {
                case photo::WhileStale::Checking:
                    return view_rows::TagStanding::Checking;
                case photo::WhileStale::Stale:
                    return view_rows::TagStanding::Stale;
                case photo::WhileStale::NoLongerMatches:
                    return view_rows::TagStanding::NoLongerMatches;
            }
            return view_rows::TagStanding::Stale;
        case Is::Current:
            // A current answer may still hold no subjects, and the view has a separate word for
            // that.
            return tag.is == photo::TagState::Is::Subjects ? view_rows::TagStanding::Current
                                                           : view_rows::TagStanding::NamesNobody;
    }
    return view_rows::TagStanding::NotRead;
}

namespace {

// The logical view as the sheet reads it. With nothing hidden the visible
// rows are the index itself rather than a second copy of every row.
struct Rows {
    // All rows, hidden ones included. Calibration reads these, while the photo list reads
    // visible().
    Index index;
    std::optional<Index> shown;  // only where something is hidden
    std::set<std::string> hidden_ids;

    // Returns a reference into this object, so Rows must outlive it and must not be refilled while
    // it is in use.
    const Index& visible() const { return shown ? *shown : index; }
};

// Makes one view photo per visible row, in the index's order. body_of relies on that order when it
// merges the addresses.
std::vector<view_rows::ViewPhoto> photos_of(JobId job, const Index& visible, const photo::Tagging& tagging) {
    std::vector<view_rows::ViewPhoto> out;
    out.reserve(visible.size());
    for (const auto& [id, row] : visible) {
        view_rows::ViewPhoto p;
        p.id = id;
        const std::string key = last_scan::thumb_key_of(row);
        p.tile = images::address(false, job, key, images::Kind::tile);
        p.thumbnail = images::address(false, job, key, images::Kind::thumbnail);
        p.large = images::address(false, job, key, images::Kind::large_preview);
        // A row without metadata still gives a photo, only without a reading.
        if (row.meta) {
            // A recorded orientation of 0 is passed on as 1; other values stay as they are, so 6
            // remains 6.
            const std::uint8_t orientation = row.meta->orientation == 0 ? 1 : row.meta->orientation;
            p.reading =
                view_rows::ViewReading{BodyKey{row.meta->body}, row.meta->model, row.meta->shot_at_ms, orientation,
                                       row.meta->width,         row.meta->height};
        }
        // A row that has no tag recorded counts as not read, which differs from a row read and
        // found untagged.
        p.standing = view_standing(row.tag.value_or(photo::TagState::not_read()), tagging);
        out.push_back(std::move(p));
    }
    return out;
}

}  // namespace

std::vector<view_rows::ViewPhoto> view_photos(JobId job, const Logical& logical, const photo::Tagging& tagging) {
    return photos_of(job, logical.visible, tagging);
}

namespace {

// Goes back from the drawn form to the identity alone. The row key is dropped, so two references
// to one subject compare equal whatever key was drawn for them.
SubjectRef reference_of(const view_rows::SubjectRefDto& dto) {
    using Ref = view_rows::SubjectRefDto::Case;
    if (dto.which() == Ref::issued) return SubjectRef(SubjectId{dto.get<Ref::issued>().id});
    const auto& provisional = dto.get<Ref::provisional>();
    return SubjectRef(ProvisionalRef{DeviceId{provisional.device}, provisional.seq});
}

std::vector<SubjectRef> references_of(const std::vector<view_rows::SubjectRefDto>& dtos) {
    std::vector<SubjectRef> out;
    out.reserve(dtos.size());
    for (const auto& dto : dtos) out.push_back(reference_of(dto));
    return out;
}

}  // namespace

std::map<std::string, Filed> filed_view(JobId job, const Logical& logical, const clock::Phones& phones,
                                        const clock::Calibrated& calibrated, const photo::Tagging& tagging,
                                        const std::vector<Decision>& decisions) {
    const matching::JobSources sources = job_sources(job, logical, phones, calibrated, tagging);
    // The view below keeps a pointer into this result, as it does to the phones and the
    // calibration, so it has to live until photos_view has returned. If there is no matching, the
    // view gets a null pointer.
    const auto matched = matching::matching(sources);
    view_rows::ViewInputs view;
    view.job = job;
    view.photos = view_photos(job, logical, tagging);
    view.phones = &phones;
    view.calibrated = &calibrated;
    view.matching = matched ? &*matched : nullptr;
    view.standing = standing_of(decisions);
    // Only where photos are filed is read here, never the words drawn for them.
    view.phone_name = [](const DeviceId&) -> std::optional<std::string> { return std::nullopt; };
    view.row_key = [](const SubjectRef&) -> std::optional<std::string> { return std::nullopt; };
    const view_rows::PhotosView drawn = view_rows::photos_view(view);
    std::map<std::string, Filed> out;
    for (const auto& photo : drawn.photos) {
        Filed filed;
        filed.matched = references_of(photo.matched);
        filed.subjects = references_of(photo.subjects);
        if (const auto target = drawn.matched_targets.find(photo.id); target != drawn.matched_targets.end())
            filed.matched_target = WireGroup{target->second.anchor, target->second.field};
        out.emplace(photo.id, std::move(filed));
    }
    return out;
}

namespace {

SheetBody body_of(const SheetInputs& in, PhotoSink* sink) {
    SheetBody body;
    if (!in.dir) {
        body.sheet = PhotoSheet::empty();
        // The sink has to be begun even for an empty sheet. Otherwise its prefix length would be
        // 0, and finish would find an opening brace where it expects the closing bracket and
        // throw.
        if (sink != nullptr) sink->begin(body.sheet.state, 0);
        return body;
    }
    const ScanDir& dir = *in.dir;

    // The logical view as `disk::logical_of` folds it, without copying the
    // rows when nothing is hidden. The catalog read for it gives the photos'
    // source files too.
    Rows logical;
    bool read = false;
    const auto catalog = Catalog::read(dir);
    // Three cases: the catalog could not be read, it was read but there is none, or it is there.
    // Only the first blocks the rows below; the second merely leaves this pointer null.
    const Catalog* held = catalog && *catalog ? &**catalog : nullptr;
    // The rows are moved into place only after the index, the projection and the hidden list have
    // all succeeded. A failure at any step leaves the index empty, so a photo is not shown because
    // the list that hides it could not be read.
    if (auto physical = disk::read_physical_index(dir); physical && catalog) {
        if (auto projected = sources::project(dir, held, std::move(*physical))) {
            if (auto hidden = disk::read_hidden(dir)) {
                logical.index = std::move(*projected);
                logical.hidden_ids = std::move(*hidden);
                if (!logical.hidden_ids.empty()) {
                    logical.shown.emplace();
                    for (const auto& [id, row] : logical.index)
                        if (!logical.hidden_ids.contains(id))
                            logical.shown->emplace_hint(logical.shown->end(), id, row);
                }
                read = true;
            }
        }
    }
    // The chain may have stopped before it reached the hidden list, so the list is read again here
    // to learn whether that record is at fault.
    if (!read) body.hidden_fault = !disk::read_hidden(dir).has_value();
    const Index& visible = logical.visible();
    body.sheet.state = state_of(dir, in.scanning, logical.index, visible);

    // A record that cannot be read counts as empty here, and the sheet is still drawn. A press is
    // stricter and refuses with could-not-be-read.
    const auto inputs = disk::read_inputs(dir).value_or(std::vector<OperatorInput>{});
    const auto decisions = disk::read_decisions(dir).value_or(std::vector<Decision>{});
    const auto screens = disk::read_screens(dir).value_or(std::vector<ScreenLine>{});

    // Calibrates over all rows, not just the visible ones, so hiding a photo does not change the
    // clock offsets.
    const clock::Calibrated calibrated = calibrate_rows(logical.index, inputs, screens, in.phones);

    // With caches the tagging is read in full; without them it holds at most the prefix.
    photo::Tagging tagging;
    if (in.caches != nullptr) {
        tagging = photo::Tagging::read(in.rosters, in.login, in.job, in.tags.prefix, in.tags.key, *in.caches);
    } else if (!in.tags.prefix.empty()) {
        tagging.prefix = in.tags.prefix;
    }
    // Set after the branches, because Tagging::read replaces the whole object and would discard an
    // earlier value.
    tagging.rereading = in.rereading;

    const matching::JobSources sources =
        job_sources(in.job, logical.index, visible, logical.hidden_ids, in.phones, calibrated, tagging);
    auto matched = matching::matching(sources);

    view_rows::ViewInputs view;
    view.job = in.job;
    view.photos = photos_of(in.job, visible, tagging);
    view.phones = &in.phones;
    view.calibrated = &calibrated;
    view.matching = matched ? &*matched : nullptr;
    view.standing = standing_of(decisions);
    view.phone_name = in.phone_name;
    view.row_key = in.row_key;
    view.open_list = in.open_list;

    // Each photo's files: the catalog's unheld sources of it, in name order.
    std::vector<std::pair<std::string_view, const std::filesystem::path*>> paths;
    // The pairs point into the catalog held above, so they are valid only as long as it is.
    if (held != nullptr) paths = held->paths_in_photo_order();
    const auto files_of = [&paths, held](wire::PhotoDto& photo) {
        if (held == nullptr) return;
        const auto photo_of = [](const auto& entry) { return entry.first; };
        photo.sourcePaths.clear();
        // Binary search over pairs sorted by photo id. With pairs for a, b, b and c, photo b gets
        // the two in the middle; a photo without files gets an empty list.
        for (const auto& [id, path] :
             std::ranges::equal_range(paths, std::string_view(photo.id), std::less<>{}, photo_of))
            photo.sourcePaths.push_back(text::utf8::lossy(path->native()));
    };
    if (sink == nullptr) {
        body.sheet.photos = view_rows::photos_view(view);
        for (auto& photo : body.sheet.photos.photos) files_of(photo);
    } else {
        // Must come before photos_view, which hands over photos while it is still drawing. The
        // size is an upper bound, used for reserving room.
        sink->begin(body.sheet.state, view.photos.size());
        body.sheet.photos = view_rows::photos_view(view, [&](wire::PhotoDto& photo) {
            files_of(photo);
            sink->photo(photo);
        });
    }

    // Covers hidden photos as well, which is why the address list below needs entries for them
    // too.
    body.sheet.calibration = clock::view(calibration_photos(logical.index), in.phones, calibrated, in.phone_name);
    // The view has worked out the visible photos' addresses already (and
    // is done with them); only the hidden ones' keys are worked out here.
    // Both runs come in ascending id; merged, the visible photo's addresses
    // are kept where an id were in both.
    auto& addresses = body.sheet.addresses;
    addresses.reserve(view.photos.size() + logical.hidden_ids.size());
    // Moves the strings out of the view's photos, so this may run only after the drawing is
    // finished.
    for (auto& photo : view.photos) {
        addresses.emplace_back(std::move(photo.id),
                               clock::ImageAddresses{std::move(photo.tile), std::move(photo.thumbnail)});
    }
    const auto visible_end = static_cast<std::ptrdiff_t>(addresses.size());
    const auto address_of = addresses_in(in.job, logical.index);
    for (const auto& id : logical.hidden_ids) {
        // A hidden id may have no row in the index; it is then skipped, as there is nothing to
        // address.
        if (logical.index.contains(id)) addresses.emplace_back(id, address_of(clock::PhotoRef{id, {}, {}, 0}));
    }
    const auto by_id = [](const Addressed& a, const Addressed& b) { return a.first < b.first; };
    // Merging a, c, e with hidden b, d gives a, b, c, d, e, the order the binary search in
    // write_json needs. The merge is stable, so of two equal ids the visible one comes first and
    // is the one unique keeps.
    std::inplace_merge(addresses.begin(), addresses.begin() + visible_end, addresses.end(), by_id);
    const auto same_id = [](const Addressed& a, const Addressed& b) { return a.first == b.first; };
    addresses.erase(std::unique(addresses.begin(), addresses.end(), same_id), addresses.end());
    return body;
}

// The caller must have set inputs.job beforehand, since the folder and both scan questions depend
// on it. Returns false without touching the inputs when nobody is logged in.
bool gather(Scans& scans, const std::optional<std::string>& login, SheetInputs& inputs) {
    if (!login) return false;
    inputs.login = *login;
    inputs.dir = ScanDir::of(scans.where().scans, *login, inputs.job);
    inputs.rosters = scans.where().rosters;
    inputs.scanning = scans.scanning_for(inputs.job);
    inputs.rereading = scans.reread(*login, inputs.job);
    return true;
}

}  // namespace

SheetBody sheet_body(const SheetInputs& in) { return body_of(in, nullptr); }

PhotoSheet photo_sheet(Scans& scans, const std::optional<std::string>& login, SheetInputs inputs) {
    if (!gather(scans, login, inputs)) return PhotoSheet::empty();
    try {
        SheetBody body = sheet_body(inputs);
        // Noted with Scans but not treated as a failure: the sheet is still returned.
        if (body.hidden_fault) scans.note_fault(std::string(hidden_record_fault));
        return std::move(body.sheet);
    } catch (const std::exception&) {
        return PhotoSheet::empty();
    }
}

// Gives the same sheet as photo_sheet, but as text and without holding all photos at once.
std::string photo_sheet_text(Scans& scans, const std::optional<std::string>& login, SheetInputs inputs) {
    if (!gather(scans, login, inputs)) return write_text(PhotoSheet::empty());
    SheetText text;
    SheetBody body;
    try {
        body = body_of(inputs, &text);
    } catch (const std::exception&) {
        // A photo that will not be written fails the command, as its text
        // would; a body that does not complete answers the empty sheet.
        if (text.fault()) throw;
        // Whatever the abandoned text already contains is dropped, and a complete empty sheet is
        // written from the start.
        return write_text(PhotoSheet::empty());
    }
    if (body.hidden_fault) scans.note_fault(std::string(hidden_record_fault));
    // Stands outside the try, so a mismatch found by finish reaches the caller and is not turned
    // into an empty sheet.
    return text.finish(std::move(body.sheet));
}

}  // namespace zev::decisions
