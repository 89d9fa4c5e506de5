/*
 * Plans a make-believe school picture day from a seed, then writes it out as the files an import
 * would meet. plan_day fills a PictureDay on one true timeline, the phones' UTC: phones tap and
 * show clock codes, cameras shoot, and each photo gets the filing expected of it. write_day turns
 * that plan into a sealed roster with its annex, phone journals filed in batches, and camera files
 * stamped by each camera's wrong clock. Both take their chance values from Random in a fixed
 * order, so an added, dropped or moved draw changes whatever is drawn after it for the same seed.
 */
#include "desktop/tests/support/picture_day.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>

#include <qrencode.h>
#include <turbojpeg.h>

#include "core/support/gcc_diagnostic.hpp"
#include "core/text/sha256.hpp"
#include "core/clock/clock.hpp"
#include "core/clock/payload.hpp"
#include "core/journal/record.hpp"
#include "core/sealed/base64.hpp"
#include "core/sealed/roster_cache.hpp"
#include "core/sealed/tests/support/test_sealer.hpp"
#include "desktop/src/jobs/where.hpp"
#include "desktop/src/photo/qr.hpp"
#include "desktop/tests/support/volume_image.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"
#include "store/cache/annex.hpp"
#include "store/cache/roster_cache.hpp"
#include "store/peers/pull.hpp"

namespace zev::testing {

namespace {

// All instants and spans here are in milliseconds, so these factors can be added straight to a UTC
// stamp.
constexpr std::int64_t second = 1000;
constexpr std::int64_t minute = 60 * second;
constexpr std::int64_t hour = 60 * minute;
constexpr std::int64_t day_ms = 24 * hour;
// 2026-05-04 06:00 UTC: a school morning; each seed moves the day on.
constexpr std::int64_t first_morning_ms = 1'777'874'400'000;
// In minutes ahead of UTC, shared by phones and cameras. camera_ms multiplies it by `minute`, so
// 120 puts a camera stamp two hours ahead of the phone's UTC.
constexpr std::int32_t zone = 120;
// Clear photos keep this far from every tap; photos meant to be held come
// closer than the boundary band.
constexpr std::int64_t clear_ms = 3'500;
// Compared with a strict less-than: a photo 2,999 ms from a tap is in the band, one at 3,000 ms is
// not. clear_ms has to stay above this value, or photos meant to be clear would be marked in_band.
constexpr std::int64_t band_margin_ms = 3'000;
const std::string field = "Class";

// Draws on std::mt19937 directly, whose output the standard fixes. The standard distributions and
// std::shuffle may differ between libraries, and a seed would then give another day on another
// platform.
struct Random {
    std::mt19937 engine;
    // The product wraps at 32 bits. Since the multiplier is odd, two different seeds still start
    // the engine from two different values.
    explicit Random(std::uint32_t seed) : engine(seed * 2654435761u + 17u) {}
    // Needs hi >= lo. The remainder runs over hi - lo + 1 values, so in(0, 6) takes engine() % 7
    // and can answer 0 and 6. One engine step gives 32 bits, which limits how wide a span can be
    // covered.
    std::int64_t in(std::int64_t lo, std::int64_t hi) {  // both ends included
        return lo + static_cast<std::int64_t>(engine() % static_cast<std::uint64_t>(hi - lo + 1));
    }
    std::string hex(int digits) {
        static constexpr char alphabet[] = "0123456789abcdef";
        std::string out;
        for (int i = 0; i < digits; ++i) out += alphabet[engine() % 16];
        return out;
    }
    template <class T>
    void shuffle(std::vector<T>& items) {
        // Fisher-Yates from the back: item i - 1 swaps with one of the first i items, itself
        // included. It takes size - 1 draws, and none for an empty or one-item list.
        for (std::size_t i = items.size(); i > 1; --i) std::swap(items[i - 1], items[engine() % i]);
    }
};

std::string two(std::int64_t n) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", static_cast<int>(n));
    return text;
}

// "YYYY:MM:DD HH:MM:SS" and the three sub-second digits of a camera stamp.
std::pair<std::string, std::string> exif_stamp(std::int64_t ms) {
    // Rounds towards minus infinity, where plain division would round towards zero. For ms = -1
    // this gives day -1 and in_day 86,399,999, so the time of day is never negative.
    const std::int64_t days = ms >= 0 ? ms / day_ms : (ms - day_ms + 1) / day_ms;
    const std::int64_t in_day = ms - days * day_ms;
    // Civil from days (Howard Hinnant's algorithm).
    const std::int64_t z = days + 719468;
    // Eras are 400-year blocks of 146,097 days, with years counted from March so that a leap day
    // comes last. For first_morning_ms: days 20,577, z 740,045, era 5, doe 9,560, yoe 26, doy 64,
    // mp 2, giving day 4, month 5, year 2026.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March-based year before them, hence the extra one.
    const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    const std::int64_t s = in_day / 1000;
    char sub[8];
    std::snprintf(sub, sizeof sub, "%03d", static_cast<int>(in_day % 1000));
    return {std::to_string(y) + ":" + two(m) + ":" + two(d) + " " + two(s / 3600) + ":" + two(s / 60 % 60) + ":" +
                two(s % 60),
            sub};
}

// The 20-digit clock-screen code of an instant and session.
std::string clock_code(std::int64_t shown_ms, const std::string& session) {
    // A leading 1, thirteen digits of milliseconds and the session, which must be four digits to
    // make the 18 that the loop below reads. write_day relies on these positions when it compares
    // substr(1, 13) and substr(14, 4).
    char digits[32];
    std::snprintf(digits, sizeof digits, "1%013lld%s", static_cast<long long>(shown_ms), session.c_str());
    // The last two digits are the first 18 modulo 97, taken digit by digit so that no large number
    // is needed. Instant 1777874400000 with session 1234 gives 117778744000001234, whose remainder
    // is 79, so the code ends in 79.
    unsigned r = 0;
    for (int i = 0; i < 18; ++i) r = (10 * r + static_cast<unsigned>(digits[i] - '0')) % 97;
    return std::string(digits, 18) + two(r);
}

// plan_day joins these lines with nothing between them, and write_day cuts batches at '\n', so the
// encoded text has to bring its own line ending.
std::string line(const journal::Record& record) {
    auto text = journal::encode(record);
    if (!text) throw std::runtime_error("a day's journal record would not encode");
    return *text;
}

// One phone's journal as the handset writes it: records in order, events
// numbered from 1.
struct Journal {
    // Both are references: the PictureDay and its phones vector must stay in place while a Journal
    // is in use. plan_day therefore adds all phones before it builds the journals.
    const PictureDay& day;
    const DayPhone& phone;
    std::vector<std::string> lines;
    std::uint64_t seq = 0;
    std::int64_t last_sample_ms = 0;

    // The header is the first line and takes no event number. With last_sample_ms still 0, the
    // first event or mark at a present-day instant writes a clock sample ahead of itself unless
    // sample() was called before.
    Journal(const PictureDay& d, const DayPhone& p) : day(d), phone(p) {
        lines.push_back(line(journal::Header{std::string(journal::journal_format), journal::written_framing_version,
                                             day.job, day.studio, phone.device, phone.actor}));
    }
    // Milliseconds since the phone booted. An instant before booted_at_ms would wrap to a huge
    // unsigned value, which is why plan_day boots the phones at least an hour before the morning.
    std::uint64_t monotonic(std::int64_t at) const { return static_cast<std::uint64_t>(at - phone.booted_at_ms); }
    // A due clock sample goes in first, then the event takes the next number. Samples and marks
    // leave seq alone, so a caller can know an event's number beforehand as seq + 1, as the
    // walk-up tap and SessionEnd do.
    EventId event(std::int64_t at, event::LogEventKind kind) {
        sample_if_due(at);
        ++seq;
        lines.push_back(line(event::LogEvent{day.job, phone.device, seq, at, phone.zone_minutes, monotonic(at),
                                             phone.boot, std::move(kind), phone.actor}));
        return EventId{phone.device, seq};
    }
    void sample(std::int64_t at) {
        lines.push_back(line(clock::ClockSample{phone.device, at, phone.zone_minutes, monotonic(at), phone.boot}));
        last_sample_ms = at;
    }
    // Time is only looked at when something is written, so a quiet phone leaves a gap longer than
    // ten minutes and then samples just before its next event or mark.
    void sample_if_due(std::int64_t at) {
        if (at - last_sample_ms >= 10 * minute) sample(at);
    }
    void mark(std::int64_t at) {
        sample_if_due(at);
        lines.push_back(line(clock::CalibrationMark{
            phone.device, at, clock::MarkReadings{phone.zone_minutes, monotonic(at), phone.boot}}));
    }
};

// Throws when SubjectSet refuses the list, so a mistake in the plan stops the test at once. Group
// taps have no list of people and do not come through here.
SubjectSet set_of(std::vector<SubjectRef> refs) {
    auto set = SubjectSet::make(std::move(refs));
    if (!set) throw std::runtime_error("a day's tap names nobody");
    return *set;
}

// One stretch of a camera's day after one tap.
struct Sitting {
    // The kind decides which events the tap produces and how the photos should be filed: voided
    // photos are left out, group photos go to the anchor's group, and the others go to `subjects`.
    enum class Kind : std::uint8_t { single, siblings, corrected, voided, walk_up, group } kind = Kind::single;
    std::vector<SubjectId> subjects;  // whom the photos go to (issued)
    SubjectId wrong;                  // corrected: whom the tap first named
    SubjectId anchor;                 // group
    int photos = 0;
    bool held = false;  // its first photos come inside the boundary band
};

const char* const given_names[] = {"Ada",  "Ben", "Cleo", "Dan",  "Eva",  "Finn", "Gia",  "Hugo",
                                   "Ines", "Jon", "Kai",  "Lena", "Milo", "Nora", "Otto", "Pia"};
const char* const family_names[] = {"Adler", "Berg",   "Conti", "Dahl",  "Engel", "Fischer", "Graf",  "Hahn",
                                    "Ito",   "Jansen", "Koch",  "Lange", "Meier", "Novak",   "Ortiz", "Park"};
const char* const classes[] = {"1A", "1B", "2A", "2B"};

// A phone held up square to the camera, its clock screen's QR code drawn
// module by module on a plain scene with a little sensor grain: quick to make
// under the sanitizers, and read by the scan's cheap decode.
Bytes screen_photo(const std::string& code_text, int width, int height, std::uint32_t seed) {
    struct QrFree {
        void operator()(QRcode* code) const { QRcode_free(code); }
    };
    std::unique_ptr<QRcode, QrFree> code(QRcode_encodeString(code_text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1));
    if (!code) throw std::runtime_error("libqrencode could not encode a clock code");
    const int side = code->width;
    // The divisor leaves room around the code. A 25-module code in a 640 x 480 picture gives 480 /
    // 41 = 11 pixels a module, and a screen of 33 x 39 modules, 363 x 429 pixels, which fits. The
    // floor of 4 pixels keeps modules readable in small pictures, but there the screen may outgrow
    // the frame.
    const int module = std::max(4, std::min(width, height) / (side + 16));
    // Four light modules on each side, the quiet zone a QR reader needs to find the code.
    // libqrencode's width does not include it.
    const int quiet = 4 * module;
    const int screen_w = side * module + 2 * quiet, screen_h = screen_w + 6 * module;
    const int bezel = 2 * module;
    // Centred, then moved sideways by -4 to 4 pixels depending on the seed, so the codes do not
    // all sit on the same pixels.
    const int x0 = (width - screen_w) / 2 + static_cast<int>(seed % 9) - 4, y0 = (height - screen_h) / 2;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    // State of a small generator that wraps at 32 bits. It steps once per pixel, so equal code,
    // size and seed give equal pixels.
    std::uint32_t grain = seed * 747796405u + 2891336453u;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int r = 90 + 60 * x / width, g = 120 + 40 * y / height, b = 150 - 30 * x / width;  // the room
            const int sx = x - x0, sy = y - y0;
            if (sx >= -bezel && sx < screen_w + bezel && sy >= -3 * bezel && sy < screen_h + 3 * bezel)
                r = g = b = 30;  // the phone's body
            if (sx >= 0 && sx < screen_w && sy >= 0 && sy < screen_h) {
                r = g = b = 240;
                const int qx = (sx - quiet) / module, qy = (sy - 6 * module - quiet) / module;
                // sx and sy are tested as well as qx and qy because integer division rounds
                // towards zero: a pixel just left of or above the code also gets index 0 and would
                // otherwise be drawn as part of the first column or row.
                const bool in_code = sx >= quiet && sy >= 6 * module + quiet && qx < side && qy < side;
                // In libqrencode's data the lowest bit of each byte says whether the module is
                // dark; the other bits carry other flags and must be masked off.
                if (in_code && (code->data[qy * side + qx] & 1)) r = g = b = 20;
                if (!in_code && sy >= module && sy < 4 * module && sx >= quiet && sx < screen_w - quiet &&
                    (sx / module) % 3 != 2)
                    r = g = b = 40;  // the clock readout above the code
            }
            grain = grain * 1664525u + 1013904223u;
            // The top three bits give 0 to 7, so the grain is -3 to 4. All three channels get the
            // same amount, which changes brightness and not colour.
            const int n = static_cast<int>(grain >> 29) - 3;
            const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
            rgb[i] = static_cast<std::uint8_t>(std::clamp(r + n, 0, 255));
            rgb[i + 1] = static_cast<std::uint8_t>(std::clamp(g + n, 0, 255));
            rgb[i + 2] = static_cast<std::uint8_t>(std::clamp(b + n, 0, 255));
        }
    }
    struct TjFree {
        void operator()(void* handle) const { tjDestroy(handle); }
    };
    std::unique_ptr<void, TjFree> handle(tjInitCompress());
    // Left null with size 0 so that TurboJPEG allocates the buffer itself. That memory has to go
    // back through tjFree, which is why the bytes are copied out first.
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    if (!handle || tjCompress2(handle.get(), rgb.data(), width, width * 3, height, TJPF_RGB, &jpeg, &size, TJSAMP_420,
                               85, TJFLAG_FASTDCT) != 0)
        throw std::runtime_error("TurboJPEG could not encode a clock-screen photo");
    Bytes out(jpeg, jpeg + size);
    tjFree(jpeg);
    return out;
}

}  // namespace

// The reading of the camera's own wall clock: UTC plus zone, fixed error, and drift growing from
// zero at start_utc_ms. Two hours in, a camera 90,000 ms fast and gaining 300 ms an hour reads
// 7,200,000 + 90,000 + 600 ms ahead of UTC.
std::int64_t DayCamera::camera_ms(std::int64_t phone_utc_ms) const {
    const double drift = drift_ms_per_hour * static_cast<double>(phone_utc_ms - start_utc_ms) / double(hour);
    return phone_utc_ms + zone_minutes * minute + fast_ms + static_cast<std::int64_t>(std::llround(drift));
}

std::filesystem::path PictureDay::roster_path(const std::filesystem::path& data) const {
    return store::cache::roster_cache::roster_path(data / "Rosters" / login, job);
}

// Depends on device_key, from which plan_day also takes own_device. Changing the key in a finished
// plan would leave the two disagreeing.
std::filesystem::path PictureDay::journal_directory(const std::filesystem::path& data) const {
    return zev::jobs::Where::under(data).journal_root(device_key) / std::to_string(job.value);
}

// Answers nullptr for an unknown name. The pointer leads into `photos` and is good only until that
// vector changes.
const DayPhoto* PictureDay::photo(std::string_view file) const {
    for (const auto& p : photos)
        if (p.file == file) return &p;
    return nullptr;
}

// Throws on too small a day: the oddities sit at fixed places in each camera's half, up to index
// 11, which 24 subjects just provide. The result depends on `options` alone.
PictureDay plan_day(const DayOptions& options) {
    if (options.subjects < 24 || options.photos < 4 * options.subjects)
        throw std::invalid_argument("a picture day needs at least 24 subjects and four photos each");
    Random random(options.seed);
    PictureDay day;
    day.options = options;
    day.seed = options.seed;
    day.login = "studio-" + random.hex(4);
    day.job = JobId{100'000 + random.in(0, 899'999)};
    day.studio = StudioId{random.in(1'000, 9'999)};
    for (auto& b : day.roster_key) b = static_cast<std::uint8_t>(random.in(1, 255));
    day.device_key[0] = 0x02;
    for (std::size_t i = 1; i < day.device_key.size(); ++i)
        day.device_key[i] = static_cast<std::uint8_t>(random.in(0, 255));
    // Only the last path component is kept, so the "/" is a mere placeholder root. write_day opens
    // the peer store under this id.
    day.own_device = DeviceId{zev::jobs::Where::under("/").journal_root(day.device_key).filename().string()};

    // Seeds spread over 120 consecutive mornings and then repeat: seed 121 lands on the day after
    // first_morning_ms, as seed 1 does. The roster counts as pulled at 16:00 UTC the afternoon
    // before.
    const std::int64_t morning = first_morning_ms + (options.seed % 120) * day_ms;
    day.pulled_at_ms = morning - 14 * hour;

    // The roster: people in classes, ids from the platform's range.
    std::set<SubjectId> ids;
    // The set drops repeated draws, so the loop runs until there are enough distinct ids. It hands
    // them out sorted, and the shuffle then gives an order that is mixed but still fixed by the
    // seed.
    while (ids.size() < static_cast<std::size_t>(options.subjects))
        ids.insert(SubjectId{random.in(5'000'000, 5'999'999)});
    std::vector<SubjectId> order(ids.begin(), ids.end());
    random.shuffle(order);
    std::set<std::string> used_classes;
    for (std::size_t i = 0; i < order.size(); ++i) {
        roster::Subject s;
        s.id = order[i];
        s.given_name = given_names[random.in(0, 15)];
        s.family_name = family_names[random.in(0, 15)];
        // Classes are equal runs along `order`: with 24 subjects, indexes 0 to 5 are 1A and 18 to
        // 23 are 2B. As the cameras split `order` in half, an even roster gives the first camera
        // 1A and 1B and the second 2A and 2B.
        const std::string klass = classes[i * 4 / order.size()];
        used_classes.insert(klass);
        s.groups.push_back(Group{field, klass});
        day.roster.subjects.push_back(std::move(s));
    }
    day.roster.dimensions.push_back(
        roster::GroupDimension{field, std::nullopt, {used_classes.begin(), used_classes.end()}});
    day.roster.capabilities.pull_roster = true;
    day.roster.capabilities.list_jobs = true;
    day.roster.capabilities.create_subject = true;
    // Drawn from a range above the roster's, so it cannot equal a roster id. This person gets an
    // access code but no roster entry.
    const SubjectId walk_up_subject{random.in(6'000'000, 6'999'999)};
    for (const auto& s : day.roster.subjects) day.access_codes[s.id] = "AC" + random.hex(8);
    day.access_codes[walk_up_subject] = "AC" + random.hex(8);

    // Three phones, each with its own session digits for the job.
    const char* const actors[] = {"person-anna", "person-ben", "person-cleo"};
    std::set<std::string> sessions;
    for (int i = 0; i < 3; ++i) {
        DayPhone phone;
        // A clock code names its phone only by the session digits, so two phones sharing them
        // could not be told apart. The device id is drawn again until its session is new.
        do {
            phone.device = DeviceId{"phone-" + random.hex(8)};
            phone.session = clock::payload::session(phone.device, day.job);
        } while (sessions.contains(phone.session));
        sessions.insert(phone.session);
        phone.actor = PersonId{actors[i]};
        phone.boot = BootId{"boot-" + random.hex(12)};
        phone.zone_minutes = zone;
        phone.booted_at_ms = morning - random.in(1 * hour, 9 * hour);
        day.phones.push_back(std::move(phone));
    }

    // Two bodies: one 90 s fast, one 40 s slow, both drifting a little.
    const std::int64_t start = morning + random.in(0, 5 * minute);
    day.cameras.push_back(DayCamera{"Canon EOS R6", "03" + std::to_string(random.in(10'000'000, 99'999'999)), 90'000,
                                    static_cast<double>(random.in(-300, 300)), 0, zone, start});
    day.cameras.push_back(DayCamera{"NIKON Z 6_2", "60" + std::to_string(random.in(10'000'000, 99'999'999)), -40'000,
                                    static_cast<double>(random.in(-300, 300)), 1, zone, start});
    // The link runs both ways and must agree with the phone index given to each camera above. The
    // third phone is given no camera.
    day.phones[0].camera = 0;
    day.phones[1].camera = 1;

    // The sittings of each camera: half the roster each, with the day's
    // oddities placed among them.
    const int screens_per_camera = 5;  // three at the first pass, two at the second
    const int ordinary = options.photos - screens_per_camera * 2;
    std::vector<std::vector<Sitting>> sittings(2);
    const std::size_t half = order.size() / 2;
    for (std::size_t c = 0; c < 2; ++c) {
        // With an odd roster the second camera gets the extra person, since `half` is rounded
        // down.
        std::vector<SubjectId> mine(order.begin() + static_cast<std::ptrdiff_t>(c * half),
                                    c == 0 ? order.begin() + static_cast<std::ptrdiff_t>(half) : order.end());
        auto& list = sittings[c];
        for (std::size_t i = 0; i < mine.size(); ++i) {
            Sitting s;
            s.subjects = {mine[i]};
            if (c == 0 && i == 3) {
                s.kind = Sitting::Kind::corrected;
                // One of the last six in `order`, all in the second camera's half, so the wrong
                // name is never the right one.
                s.wrong = order[order.size() - 1 - random.in(0, 5)];
            } else if (c == 0 && i == 10 && i + 1 < mine.size()) {
                s.kind = Sitting::Kind::siblings;
                // Lower id first, the order in which the pair also appears in the expected filing.
                // The ++i below passes over the second sibling, who would otherwise get a sitting
                // of their own as well.
                s.subjects = {std::min(mine[i], mine[i + 1]), std::max(mine[i], mine[i + 1])};
                ++i;
            } else if (c == 0 && i == 6) {
                // An additional sitting ahead of the same person's ordinary one: they are tapped,
                // photographed twice, withdrawn, and then tapped again.
                Sitting v;
                v.kind = Sitting::Kind::voided;
                v.subjects = {mine[i]};
                v.photos = 2;
                list.push_back(v);
            }
            list.push_back(s);
            if (c == 1 && i == 5) {
                Sitting w;
                w.kind = Sitting::Kind::walk_up;
                w.subjects = {walk_up_subject};
                list.push_back(w);
            }
        }
        if (c == 0) {
            Sitting g;
            g.kind = Sitting::Kind::group;
            g.anchor = mine[random.in(0, static_cast<std::int64_t>(mine.size()) - 1)];
            list.push_back(g);
        }
        // The first camera takes the odd photo. With 24 subjects and 96 photos, 86 are ordinary,
        // 43 a camera. The first spends 2 on the voided sitting and shares 41 among 12 others,
        // five getting 4 and seven getting 3. The second shares 43 among 13.
        int budget = ordinary / 2 + (c == 0 ? ordinary % 2 : 0);
        // These point into `list`, so no sitting may be added to it from here on.
        std::vector<Sitting*> open;
        for (auto& s : list) {
            if (s.kind == Sitting::Kind::voided)
                budget -= s.photos;
            else
                open.push_back(&s);
        }
        for (std::size_t i = 0; i < open.size(); ++i)
            open[i]->photos = budget / static_cast<int>(open.size()) +
                              (static_cast<int>(i) < budget % static_cast<int>(open.size()) ? 1 : 0);
        // About one sitting in seven. The voided one is ruled out first and uses no draw.
        for (auto& s : list) s.held = s.kind != Sitting::Kind::voided && random.in(0, 6) == 0;
    }

    // Play the day: phones tap and show their clocks, cameras shoot.
    std::vector<Journal> journals;
    for (const auto& phone : day.phones) journals.emplace_back(day, phone);
    // Kept per phone, because a photo is near a boundary only in relation to the taps of the phone
    // paired with its camera.
    std::vector<std::vector<std::int64_t>> tap_instants(day.phones.size());
    struct Shot {
        std::size_t camera;
        std::int64_t at;
        DayPhoto::Kind kind;
        std::optional<std::string> code;
        Filing expected;
    };
    std::vector<Shot> shots;
    // Adds shots of the phone's clock screen and answers an instant after the last one, so the
    // caller can go on from there. The code shown is up to 999 ms older than the shot, so a code
    // gives the shutter time only to within a second.
    auto screens = [&](std::size_t c, std::int64_t pass_at, int count) {
        const DayPhone& phone = day.phones[day.cameras[c].phone];
        std::int64_t at = pass_at + random.in(1'500, 3'000);
        for (int k = 0; k < count; ++k) {
            const std::int64_t shown = at - random.in(0, 999);
            Filing f;
            f.is = Filing::Is::screen;
            shots.push_back(Shot{c, at, DayPhoto::Kind::screen, clock_code(shown, phone.session), f});
            at += random.in(1'500, 3'000);
        }
        return at;
    };

    for (std::size_t c = 0; c < 2; ++c) {
        const std::size_t p = day.cameras[c].phone;
        Journal& j = journals[p];
        std::int64_t t = start + random.in(0, 2 * minute);
        j.sample(t - minute);
        j.mark(t);
        t = screens(c, t, 3);
        t += 16 * minute + random.in(0, minute);  // set up, then the first sitting
        std::optional<EventId> walk_up_tap;
        bool resumed = false;
        for (std::size_t i = 0; i < sittings[c].size(); ++i) {
            const Sitting& s = sittings[c][i];
            if (c == 0 && !resumed && i >= sittings[c].size() / 2) {
                // The handset's app died mid-write; on reopening it cut the
                // torn line and said so.
                j.event(t, event::LogEventKind::Resume{j.seq, 1});
                t += random.in(20 * second, 40 * second);
                resumed = true;
            }
            std::vector<SubjectRef> named;
            for (SubjectId id : s.subjects) named.emplace_back(id);
            EventId tap;
            Filing f;
            f.is = Filing::Is::subjects;
            // Taken from the sitting and not from the tap, so a corrected sitting expects the
            // right person and a walk-up the issued id, although the first taps name someone else
            // or a provisional reference.
            f.subjects = s.subjects;
            switch (s.kind) {
                case Sitting::Kind::single:
                case Sitting::Kind::siblings:
                case Sitting::Kind::voided:
                    tap = j.event(t, event::LogEventKind::Tap{set_of(named)});
                    break;
                case Sitting::Kind::corrected:
                    // The tap carries the wrong name and the correction the right one, pointing
                    // back by event id. `named` is left alone, so the DayTap recorded below shows
                    // the people after the correction.
                    tap = j.event(t, event::LogEventKind::Tap{set_of({SubjectRef(s.wrong)})});
                    j.event(t + random.in(1'000, 2'500), event::LogEventKind::Correction{tap, set_of(named)});
                    break;
                case Sitting::Kind::walk_up: {
                    // The phone names the newcomer by the tap that adds them.
                    const EventId next{j.phone.device, j.seq + 1};
                    named = {SubjectRef(ProvisionalRef{next.device, next.seq})};
                    tap = j.event(t, event::LogEventKind::Tap{set_of(named)});
                    walk_up_tap = tap;
                    break;
                }
                case Sitting::Kind::group:
                    tap = j.event(t, event::LogEventKind::GroupTap{s.anchor, *DimensionField::try_from(field)});
                    f.is = Filing::Is::group;
                    f.subjects.clear();
                    f.group = GroupTarget{s.anchor, *DimensionField::try_from(field)};
                    // A group tap is recorded with nobody named, and the walk-up search further
                    // down passes over it for that reason.
                    named.clear();
                    break;
            }
            tap_instants[p].push_back(t);
            day.taps.push_back(DayTap{tap, t, named});
            if (s.kind == Sitting::Kind::voided) {
                f.is = Filing::Is::left;
                f.subjects.clear();
                f.status = matching::FrameStatus::VoidedSubject;
            }
            // Held: the first photo comes 0.7 to 1.4 s after the tap, well inside the 3 s band.
            // Later ones follow 0.9 to 1.4 s apart, so a third or fourth may already be outside,
            // and in_band is therefore worked out per photo when files are named.
            std::int64_t at = t + (s.held ? random.in(700, 1'400) : random.in(clear_ms, 7'000));
            for (int k = 0; k < s.photos; ++k) {
                shots.push_back(Shot{c, at, DayPhoto::Kind::jpeg, std::nullopt, f});
                // No step after the last photo, so `at` ends on it and the next tap is timed from
                // there.
                if (k + 1 < s.photos) at += s.held ? random.in(900, 1'400) : random.in(1'500, 4'000);
            }
            if (s.kind == Sitting::Kind::voided) {
                j.event(at + random.in(500, 1'500), event::LogEventKind::Void{tap});
                // The void comes at most 1,500 ms after the last photo. Moving on by that much
                // keeps the next event from being written with an earlier time.
                at += 1'500;
            }
            // At least 4 s, more than the band, so the last photo of a sitting is not pulled into
            // the band of the next tap.
            t = at + random.in(4'000, 15'000);
        }
        // Written once all sittings are done, so during the sittings the newcomer is known to the
        // journal only by the provisional reference. This event ties that reference to the issued
        // id.
        if (walk_up_tap)
            j.event(t, event::LogEventKind::SubjectBound{ProvisionalRef{walk_up_tap->device, walk_up_tap->seq},
                                                         walk_up_subject});
        t += random.in(2 * minute, 4 * minute);
        j.mark(t);
        // A second pass at the end of the day. One pass gives only the camera's offset at one
        // moment; two passes hours apart also show how it drifts.
        t = screens(c, t, 2);
        t += minute;
        // Names its own event number: the argument is worked out before event() counts up to the
        // same value.
        j.event(t, event::LogEventKind::SessionEnd{j.seq + 1});
        j.sample(t + second);
    }

    // The third phone: a helper's station whose camera's files are not in
    // this export; its taps name people the others photographed.
    {
        Journal& j = journals[2];
        std::int64_t t = start + random.in(5 * minute, 10 * minute);
        j.sample(t - minute);
        j.mark(t);
        t += 20 * minute;
        // These taps go into the journal only, not into day.taps or tap_instants, so they have no
        // effect on the expected filings or on in_band. The same person may be drawn more than
        // once.
        for (int k = 0; k < 6; ++k) {
            j.event(t, event::LogEventKind::Tap{
                           set_of({SubjectRef(order[random.in(0, static_cast<std::int64_t>(order.size()) - 1)])})});
            t += random.in(40 * second, 90 * second);
        }
        j.event(t, event::LogEventKind::SessionEnd{j.seq + 1});
    }

    for (std::size_t p = 0; p < journals.size(); ++p) {
        std::string bytes;
        for (const auto& l : journals[p].lines) bytes += l;
        day.journals[day.phones[p].device] = std::move(bytes);
    }
    // The colleague's phone was still writing a clock sample when it sent its
    // last batch: the peer store holds a torn tail.
    {
        // Half of a sample line, without its end, is added to the finished text and not to the
        // Journal's lines. It must stay last: anything appended after it would join the broken
        // line.
        std::string& bytes = day.journals[day.phones[1].device];
        const std::int64_t at = journals[1].last_sample_ms + 10 * minute;
        const std::string torn =
            line(clock::ClockSample{day.phones[1].device, at, zone, journals[1].monotonic(at), day.phones[1].boot});
        bytes += torn.substr(0, torn.size() / 2);
    }

    // The walk-up the colleague's phone added, as its annex holds them.
    for (const auto& tap : day.taps) {
        // Only the walk-up tap gets through: group taps name nobody, siblings are two, and the
        // rest name an issued subject.
        if (tap.named.size() != 1 || tap.named[0].is_issued()) continue;
        annex::WalkUp w;
        w.key = "wu-" + random.hex(10);
        w.provisional = *tap.named[0].provisional();
        w.given_name = given_names[random.in(0, 15)];
        w.family_name = family_names[random.in(0, 15)];
        w.groups = {Group{field, "2B"}};
        w.provider.state = annex::ProviderState::Created{walk_up_subject};
        w.created_at_ms = tap.at_ms;
        day.walk_ups.push_back(std::move(w));
    }

    // Name the files in shutter order per camera; a few PNGs and one
    // raw-like TIFF among the JPEGs.
    std::stable_sort(shots.begin(), shots.end(),
                     [](const Shot& a, const Shot& b) { return std::tie(a.camera, a.at) < std::tie(b.camera, b.at); });
    // Only shots filed to subjects may change format, so screens, group photos and voided photos
    // stay JPEG. After the shuffle the first five become PNG and the sixth TIFF.
    std::vector<std::size_t> plain;
    for (std::size_t i = 0; i < shots.size(); ++i)
        if (shots[i].kind == DayPhoto::Kind::jpeg && shots[i].expected.is == Filing::Is::subjects) plain.push_back(i);
    random.shuffle(plain);
    for (std::size_t k = 0; k < plain.size() && k < 5; ++k) shots[plain[k]].kind = DayPhoto::Kind::png;
    if (plain.size() > 5) shots[plain[5]].kind = DayPhoto::Kind::tiff;

    int counters[2] = {0, 0};
    for (const Shot& s : shots) {
        DayPhoto photo;
        photo.camera = s.camera;
        photo.phone_utc_ms = s.at;
        photo.camera_ms = day.cameras[s.camera].camera_ms(s.at);
        photo.kind = s.kind;
        photo.clock_code = s.code;
        photo.expected = s.expected;
        const char* ext = s.kind == DayPhoto::Kind::png ? ".PNG" : s.kind == DayPhoto::Kind::tiff ? ".NEF" : ".JPG";
        char name[32];
        // Counts each camera's files from 1, screens included, so IMG_0001.JPG is a clock screen.
        // The four digits keep name order equal to shutter order up to 9,999 files a camera.
        std::snprintf(name, sizeof name, "%s_%04d%s", s.camera == 0 ? "IMG" : "DSC", ++counters[s.camera], ext);
        photo.file = name;
        if (s.kind != DayPhoto::Kind::screen) {
            // Measured in true phone time, not by the camera's wrong clock, and against taps on
            // both sides of the shot.
            for (std::int64_t tap : tap_instants[day.cameras[s.camera].phone])
                if (std::llabs(s.at - tap) < band_margin_ms) photo.in_band = true;
        }
        day.photos.push_back(std::move(photo));
    }
    // Puts the second camera's DSC files before the first camera's IMG files.
    std::sort(day.photos.begin(), day.photos.end(),
              [](const DayPhoto& a, const DayPhoto& b) { return a.file < b.file; });
    return day;
}

// Throws as soon as a part cannot be written or does not read back, leaving what was already
// written in place. The photos come last because they have to settle before a scan.
void write_day(const PictureDay& day, const std::filesystem::path& data, const std::filesystem::path& photos) {
    const DayOptions& options = day.options;
    std::filesystem::create_directories(photos);
    const sealed::SealingKey key = day.sealing_key();
    // A stream of its own, so the nonces and screen seeds do not depend on how many draws plan_day
    // made.
    Random random(day.seed ^ 0x5eedu);

    // The sealed roster, and the annex beside it as the handset seals it.
    const auto roster = day.roster_path(data);
    std::filesystem::create_directories(roster.parent_path());
    sealed::Nonce nonce{};
    for (auto& b : nonce) b = static_cast<std::uint8_t>(random.in(1, 255));
    const zev::sealed::roster_cache::CachedRoster cached{day.login, day.job, day.studio, day.pulled_at_ms, day.roster};
    if (!store::cache::roster_cache::write(roster, cached, key, nonce, true))
        throw std::runtime_error("the day's roster would not write");
    {
        // The JSON is put together without escaping, so names, keys and device ids must hold no
        // quotes or backslashes. It also reads w.provisional and the created subject unchecked;
        // plan_day sets both on each walk-up.
        std::string rows;
        for (const auto& w : day.walk_ups) {
            if (!rows.empty()) rows += ",";
            rows += R"({"key":")" + w.key + R"(","given_name":")" + w.given_name + R"(","family_name":")" +
                    w.family_name + R"(","groups":[)";
            // gcc 12 takes the comma put before each group for a copy of more than 2^63 bytes (its bug 105651).
            ZEV_GCC_DIAGNOSTIC(push)
            ZEV_GCC_DIAGNOSTIC(ignored "-Wrestrict")
            ZEV_GCC_DIAGNOSTIC(ignored "-Wstringop-overflow")
            for (std::size_t g = 0; g < w.groups.size(); ++g)
                rows += (g ? "," : "") + std::string(R"({"field":")") + w.groups[g].field + R"(","value":")" +
                        w.groups[g].value + R"("})";
            ZEV_GCC_DIAGNOSTIC(pop)
            rows += R"(],"created_at_ms":)" + std::to_string(w.created_at_ms) + R"(,"provisional":{"device":")" +
                    w.provisional->device.text + R"(","seq":)" + std::to_string(w.provisional->seq) +
                    R"(},"provider":{"state":"created","subject_id":)" + std::to_string(w.created_subject()->value) +
                    "}}";
        }
        // The annex is sealed with the same key as the roster, so it draws a nonce of its own. The
        // preamble repeats it in base64, and the two have to match.
        sealed::Nonce annex_nonce{};
        for (auto& b : annex_nonce) b = static_cast<std::uint8_t>(random.in(1, 255));
        const std::string preamble =
            R"({"format":"zev.walk-up-annex","version":4,"account":")" + day.login + R"(","job":)" +
            std::to_string(day.job.value) + R"(,"rows":)" + std::to_string(day.walk_ups.size()) +
            R"(,"unanswered":0,"refused":0,"edits":0,"nonce":")" + sealed::encode_base64(annex_nonce) + "\"}";
        const std::string text = sealed::testing::seal_text(key, annex_nonce, preamble,
                                                            R"({"rows":[)" + rows + R"(],"edits":[],"saves":0})");
        write_file(store::cache::annex::annex_path(roster),
                   std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }

    // The phones' journals, filed by a relay pull in a few batches each.
    {
        const auto directory = day.journal_directory(data);
        auto pull = peers::MailboxPull::open(directory, day.own_device.text);
        if (!pull) throw std::runtime_error("the day's peer store would not open: " + pull.error().text);
        peers::Page page;
        page.epoch = "epoch-" + std::to_string(day.seed);
        page.next = "cursor-1";
        page.caught_up = true;
        for (const auto& [device, bytes] : day.journals) {
            // For 30 complete lines, the first batch ends at cuts[10], after 11 lines, and the
            // second at cuts[20], after 21. The last runs to the end of the text, and so carries
            // the second phone's torn tail along.
            std::vector<std::size_t> cuts;  // line starts after which a batch ends
            for (std::size_t at = bytes.find('\n'); at != std::string::npos; at = bytes.find('\n', at + 1))
                cuts.push_back(at + 1);
            const std::size_t batches = 3;
            std::size_t from = 0;
            for (std::size_t b = 0; b < batches; ++b) {
                std::size_t to = b + 1 == batches ? bytes.size() : cuts[cuts.size() * (b + 1) / batches];
                peers::PageRow row;
                row.device = device.text;
                row.generation = 1;
                row.batch = b;
                row.start = from;
                row.bytes = bytes.substr(from, to - from);
                row.sha256 = text::sha256::hex_of(row.bytes);
                page.rows.push_back(std::move(row));
                from = to;
            }
        }
        // `pull` is moved from and must not be used again. The 9 is three phones times three
        // batches and has to change with either number.
        auto recorded = peers::MailboxPull::record(std::move(*pull), peers::RelayAnswer{page});
        if (!std::holds_alternative<peers::PageRecorded>(recorded.turn) || recorded.applied.appended != 9)
            throw std::runtime_error("the day's journals were not all filed");
    }

    // The cameras' files. Ordinary photos share a few pictures; each file has
    // its own EXIF.
    const Bytes picture = options.camera_like
                              ? encode_camera_jpeg(options.width, options.height, 92, false, options.seed)
                              : encode_jpeg(options.width, options.height, 70);
    const Bytes thumbnail = encode_jpeg(160, 120, 70);
    for (const DayPhoto& photo : day.photos) {
        const DayCamera& camera = day.cameras[photo.camera];
        // camera_ms already includes the zone, so this is the camera's local time, errors and all.
        // The EXIF says nothing about the offset from UTC.
        const auto [when, sub] = exif_stamp(photo.camera_ms);
        Exif exif;
        exif.make = photo.camera == 0 ? "Canon" : "NIKON CORPORATION";
        exif.model = camera.model;
        exif.serial = camera.serial;
        exif.date_time_original = when;
        exif.sub_sec = sub;
        exif.orientation = 1;
        Bytes file;
        switch (photo.kind) {
            case DayPhoto::Kind::jpeg:
                exif.thumbnail = thumbnail;
                exif.pixel_width = static_cast<std::uint32_t>(options.width);
                exif.pixel_height = static_cast<std::uint32_t>(options.height);
                file = make_jpeg({.exif = exif, .image = picture});
                break;
            case DayPhoto::Kind::png:
                // Small whatever the options say, and with no thumbnail or pixel size in its EXIF.
                file = make_png({.width = 160, .height = 120, .exif = exif});
                break;
            case DayPhoto::Kind::tiff:
                exif.thumbnail = thumbnail;
                // Directories and a thumbnail with no full-size picture, under the .NEF name given
                // in plan_day.
                file = write_tiff(exif_tiff(exif));
                break;
            case DayPhoto::Kind::screen: {
                const Bytes picture_of_screen =
                    screen_photo(*photo.clock_code, options.screen_width, options.screen_height,
                                 static_cast<std::uint32_t>(random.in(1, 1'000'000)));
                // Reads the fresh picture back before it is used, so a size too small for the code
                // fails here with a clear message and not later as a wrong match. The instant and
                // session must equal those in the planned code.
                const auto read = photo::qr::decode_cheap(picture_of_screen);
                if (!read || read->code.epoch_ms != std::stoll(photo.clock_code->substr(1, 13)) ||
                    read->code.session != photo.clock_code->substr(14, 4))
                    throw std::runtime_error("a day's clock-screen photo does not read: " + *photo.clock_code);
                file = make_jpeg({.exif = exif, .image = picture_of_screen});
                break;
            }
        }
        write_file(photos / photo.file, file);
    }
    // Copied in before the scan, as a day's photos are: long enough before it
    // that the scan's digests keep their stamps.
    if (!wait_until_settled(photos)) throw std::runtime_error("the day's photos did not settle");
}

}  // namespace zev::testing
