#pragma once

// Small generated photos that carry (or will carry) subject codes in every
// place the code writers reach: JPEGs with and without EXIF, both TIFF byte
// orders, XMP and extended XMP, IPTC, a maker note, a UTF-16 UserComment, and
// PNGs with an eXIf chunk (marked or bare) and a plain or compressed XMP iTXt.
// Shared by the writer tests, the exiftool read-back test, the fuzz seeds and
// the write benchmark.

#include <string>
#include <vector>

#include "desktop/tests/support/photo_fixtures.hpp"

namespace zev::testing {

struct CorpusFile {
    std::string name;
    Bytes bytes;
    bool png = false;
    bool xmp = false;   // has an XMP packet with a dc:rights x-default text
    bool iptc = false;  // has an IPTC 2:116 dataset
};

// Every file's old code text uses the prefix "CODE=".
std::vector<CorpusFile> code_corpus();

}  // namespace zev::testing
