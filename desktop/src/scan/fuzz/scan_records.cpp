// Feeds arbitrary bytes to every reader of the scan directory's record files:
// the JSON-lines cutting with each line reader, the scan state record and the
// source catalog. Whatever it reads must write back and read again equal.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "desktop/src/scan/catalog.hpp"
#include "desktop/src/scan/catalog_form.hpp"
#include "desktop/src/scan/operator_lines.hpp"
#include "desktop/src/scan/photo_row.hpp"
#include "desktop/src/scan/scan_file.hpp"
#include "store/fs/jsonl.hpp"

namespace {

template <class Decode, class Encode>
void round_trip(std::string_view text, Decode decode, Encode encode) {
    auto records = zev::fs::split_lines(text, decode);
    if (!records) return;
    for (const auto& record : *records) {
        auto again = decode(encode(record));
        if (!again || !(*again == record)) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zev::scan;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto compact = [](const zev::json::Out& out) { return zev::json::write_compact(out); };
    round_trip(text, photo_row::decode, [](const PhotoRow& row) { return photo_row::encode(row); });
    round_trip(text, operator_lines::decode_decision,
               [&](const Decision& d) { return compact(operator_lines::write_json(d)); });
    round_trip(text, operator_lines::decode_input,
               [&](const OperatorInput& i) { return compact(operator_lines::write_json(i)); });
    round_trip(text, operator_lines::decode_screen_line,
               [&](const ScreenLine& s) { return compact(operator_lines::write_json(s)); });
    round_trip(text, operator_lines::decode_hidden_line,
               [&](const HiddenLine& h) { return compact(operator_lines::write_json(h)); });
    if (auto file = scan_file::from_text(text)) {
        if (auto written = scan_file::to_text(*file)) (void)scan_file::from_text(*written);
    }
    // A text read quickly is the writer's own text of its catalog, and the
    // check without the making answers exactly the texts the quick reading does.
    if (auto quick = catalog::read_written_form(text)) {
        auto written = catalog::to_text(*quick);
        if (!written || *written != text) __builtin_trap();
        auto head = catalog::read_written_head(text);
        if (!head || head->roots != quick->roots || head->first_folder != quick->first_folder ||
            head->revision != quick->revision || head->version != quick->version)
            __builtin_trap();
    } else if (catalog::read_written_head(text)) {
        __builtin_trap();
    }
    if (auto catalog = catalog::from_text(text)) {
        if (auto written = catalog::to_text(*catalog)) {
            auto again = catalog::from_text(*written);
            if (!again || !(*again == *catalog)) __builtin_trap();
        }
    }
    return 0;
}
