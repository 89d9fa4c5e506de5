/*
 * Drives the document readers with arbitrary bytes and discards what they answer, so a run reports
 * only what stops the process, such as a crash or a sanitizer finding. The key and nonce are
 * constants, so the same input takes the same path each time, and one byte of it chooses between
 * raw files and freshly sealed ones.
 */
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/annex/annex.hpp"
#include "core/sealed/base64.hpp"
#include "core/sealed/codes_cache.hpp"
#include "core/sealed/jobs_cache.hpp"
#include "core/sealed/roster_cache.hpp"
#include "core/sealed/tests/support/test_sealer.hpp"

// The first byte picks the reader. Even: the rest is a whole file handed to
// each document's open. Odd: the rest is a body sealed under a valid
// preamble, so the body readers behind authentication are reached too.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zev;
    // An empty input has no selector byte, and size - 1 below would wrap round.
    if (size == 0) return 0;
    static const sealed::SealingKey key = sealed::testing::key_filled(5);
    static const sealed::Nonce nonce = sealed::testing::nonce_filled(9);
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string nonce_text = sealed::encode_base64(nonce);

    if (data[0] % 2 == 0) {
        (void)sealed::roster_cache::open(key, "a", JobId{1}, rest);
        (void)sealed::roster_cache::preamble(rest);
        (void)sealed::codes_cache::open(key, "a", JobId{1}, rest);
        (void)annex::open(key, "a", JobId{1}, rest);
        (void)sealed::jobs_cache::decode(rest);
        (void)sealed::jobs_cache::claimed_revision(rest);
        (void)sealed::decode_base64(rest);
        return 0;
    }
    const std::string roster_line =
        R"({"format":"zev.roster-cache","version":3,"account":"a","job":1,"studio":null,"subjects":0,"pulled_at_ms":0,"nonce":")" +
        nonce_text + "\"}";
    // The selector also picks the codes version, 1 or 2: byte 1 gives 1 + 0 % 2 = 1, byte 3 gives
    // 1 + 1 % 2 = 2.
    const std::string codes_line = R"({"format":"zev.codes-cache","version":)" + std::to_string(1 + data[0] / 2 % 2) +
                                   R"(,"account":"a","job":1,"pulled_at_ms":0,"codes":1,"nonce":")" + nonce_text +
                                   "\"}";
    const std::string annex_line =
        R"({"format":"zev.walk-up-annex","version":4,"account":"a","job":1,"rows":1,"unanswered":0,"refused":0,"edits":1,"nonce":")" +
        nonce_text + "\"}";
    // Building the message runs the sentence code on the faults reached.
    if (auto r =
            sealed::roster_cache::open(key, "a", JobId{1}, sealed::testing::seal_text(key, nonce, roster_line, rest));
        !r)
        (void)r.error().message();
    if (auto c =
            sealed::codes_cache::open(key, "a", JobId{1}, sealed::testing::seal_text(key, nonce, codes_line, rest));
        !c)
        (void)c.error().message();
    if (auto a = annex::open(key, "a", JobId{1}, sealed::testing::seal_text(key, nonce, annex_line, rest)); !a)
        (void)a.error().message();
    return 0;
}
