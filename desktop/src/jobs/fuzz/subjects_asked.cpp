// The page's question over arbitrary bytes: the reader refuses or reads it,
// and a question it reads is drawn over a small held reading, whose reply
// the direct text writer must write exactly as the JSON writer does.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "desktop/src/jobs/subjects.hpp"

namespace {

zev::jobs::Opened school() {
    using zev::Group;
    auto person = [](std::int64_t id, std::string given, std::string family, std::vector<Group> groups) {
        return zev::roster::Subject{zev::SubjectId{id}, std::move(given), std::move(family), std::move(groups)};
    };
    zev::jobs::Opened opened;
    opened.job = zev::JobId{7};
    opened.listed = zev::roster::Listed::everyone(
        {person(1, "Anne", "Smith", {{"Institution", "North"}, {"Group", "1a"}, {"Teacher", "Lee"}}),
         person(2, "Chlo\xc3\xa9", "O'Neil", {{"Institution", "North"}, {"Group", "2b"}, {"Teacher", "Roe"}}),
         person(-3, "", "Dan", {{"Institution", "South"}, {"Group", "1a"}}), person(4, " ", " ", {})},
        {});
    opened.dimensions = {{"Institution", std::nullopt, {"North", "South"}},
                         {"Group", std::nullopt, {"1a", "2b"}},
                         {"Teacher", std::nullopt, {"Lee", "Roe"}}};
    opened.taps[zev::SubjectRef(zev::SubjectId{1})] = {2, 100};
    opened.flags[zev::SubjectRef(zev::SubjectId{2})] = {zev::event::FlagKind::eyes_closed};
    opened.journals = zev::jobs::JournalsRead::read(0);
    opened.prepare();
    return opened;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const zev::jobs::Opened opened = school();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto asked = zev::json::read_document(text, zev::jobs::read_asked);
    if (!asked) return 0;
    const zev::jobs::SubjectsView view = zev::jobs::drawn(opened, *asked);
    std::string direct;
    std::string written;
    try {
        written = zev::json::write_compact(zev::jobs::write_json(view));
    } catch (...) {
        return 0;  // text that is not UTF-8 in the question: both writers refuse it
    }
    direct = zev::jobs::write_text(view);
    if (direct != written) std::abort();
    return 0;
}
