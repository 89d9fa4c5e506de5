/*
 * Runs an HTTP server on a loopback port that plays the photo platform for tests: it checks and
 * records requests and answers them from a studio held in memory. A request passes from an httplib
 * route to Handler::handle, which checks it, lets a script or an injected fault answer, and
 * otherwise has token() or studio() read and change the FakeStudio. Requests that break the
 * platform's rules are kept as violations, and the destructor turns those nobody took into test
 * failures. Handlers run on several threads, so they reach the studio, scripts, faults and lookup
 * indexes under mutex_, while sleeps and test callbacks run outside it.
 */
#include "provider/tests/support/fake_platform.hpp"

#include <stdexcept>
#include <dirent.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <random>
#include <thread>

#include "core/json/strict.hpp"
#include "core/json/tests/support/repeated_key.hpp"
#include "core/unicode/unicode.hpp"
#include "core/user_agent/user_agent.hpp"
#include "core/support/tests/support/spin.hpp"
#include "provider/values.hpp"

namespace zev::provider::testing {

using Out = nlohmann::ordered_json;

// The running state of one fault plan, made afresh by inject_faults. The generator is seeded from
// the plan, so the same requests in the same order meet the same faults; requests sent in parallel
// may draw in another order.
struct FakePlatform::Faults {
    FaultPlan plan;
    std::mt19937 rng;
    bool uploading = false;  // faults start with the first photo upload
    // Photos stored since the plan was set; after_store compares it with remove_album_after.
    std::size_t stores = 0;
    // Keeps the removal to a single time, since the count stays at or above the limit for each
    // later photo too.
    bool album_removed = false;
    std::map<Fault, std::size_t> played;
    std::map<std::size_t, std::size_t> losses;  // answer-losing faults per photo bytes' hash
    // mt19937 gives 32-bit values in a type that may be wider, so the cast loses nothing.
    std::uint32_t random() { return static_cast<std::uint32_t>(rng()); }
};

// The thread runs the listening loop of `http`, so the server must be stopped and the thread
// joined before this is destroyed; a std::thread that is still joinable ends the process in its
// destructor.
struct FakePlatform::Server {
    httplib::Server http;
    std::thread thread;
};

namespace {

// Empty pieces are dropped, so "/v4//jobs/" and "/v4/jobs" both give "v4" and "jobs".
std::vector<std::string> segments_of(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t slash = path.find('/', at);
        // The end of the text counts as a slash, so the last piece is taken too; `at` then becomes
        // size + 1 and the loop ends.
        if (slash == std::string::npos) slash = path.size();
        if (slash > at) parts.push_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    return parts;
}

// Reads a whole text as a signed number. stoll skips leading blanks and accepts a sign, so " 7"
// and "+7" read as 7; callers that want bare digits test the first character themselves. Too large
// a number makes stoll throw, which gives nothing.
std::optional<std::int64_t> number(const std::string& text) {
    if (text.empty()) return std::nullopt;
    try {
        std::size_t used = 0;
        long long n = std::stoll(text, &used);
        // stoll stops at the first character it cannot use, so "12x" would pass as 12 without
        // this.
        if (used != text.size()) return std::nullopt;
        return n;
    } catch (...) {
        return std::nullopt;
    }
}

// A count or a place as the platform reads one: decimal digits, from 1.
std::optional<std::int64_t> from_one(const std::string& text) {
    // "+3" reads as 3 in number() and is refused here by its first character. front() is reached
    // only after number() gave a value, so the text is not empty.
    auto n = number(text);
    if (!n || *n < 1 || !std::isdigit(static_cast<unsigned char>(text.front()))) return std::nullopt;
    return n;
}

// A missing, unreadable or negative value becomes the fallback. Malformed page numbers and sizes
// do not get this far from a checked listing, as query_problems has refused them.
std::uint32_t param(const httplib::Request& req, const char* key, std::uint32_t fallback) {
    if (!req.has_param(key)) return fallback;
    auto n = number(req.get_param_value(key));
    return n && *n >= 0 ? static_cast<std::uint32_t>(*n) : fallback;
}

// How many rows page `page` holds when pages hold at most `full`: all of
// them, or with a seed between half and all, drawn from the seed, the page's
// number and `full`.
std::size_t page_size(std::uint32_t page, std::uint32_t full, std::optional<std::uint32_t> seed) {
    if (!seed || full < 2) return full;
    // Scrambles the seed, the page and the size into one number. The result depends on these three
    // alone, so page_bounds can work out the sizes of earlier pages again without keeping any.
    std::uint64_t x = (std::uint64_t{*seed} << 32 | page) ^ (std::uint64_t{full} * 0x9E3779B97F4A7C15ULL);
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    x ^= x >> 31;
    // With `full` 100 the remainder runs from 0 to 50, so a page holds 50 to 100 rows. With 3 it
    // is 0 or 1, so 2 or 3 rows. A seeded page that has rows left to give is thus not empty.
    return full - static_cast<std::size_t>(x % (full / 2 + 1));
}

// Where the rows of one page (page numbers from 1) lie in a listing of
// `count` rows, from and to: at most `cap` of them, the pages before it as
// full as the studio's seed says.
std::pair<std::size_t, std::size_t> page_bounds(std::size_t count, const httplib::Request& req,
                                                const FakeStudio& studio) {
    std::uint32_t page = std::max<std::uint32_t>(param(req, "page", 1), 1);
    std::uint32_t limit = param(req, "limit", 100);
    // With a cap or a seed a page can be shorter than asked although more rows follow, so a client
    // may not take a short page for the last one.
    if (studio.page_cap) limit = std::min(limit, *studio.page_cap);
    if (limit == 0) return {0, 0};
    std::size_t from = 0;
    // Adds up the pages before this one, as their sizes can differ. With 250 rows, a limit of 100
    // and no seed, page 3 starts at 200 and ends at 250; page 4 would start at 300 and is empty.
    for (std::uint32_t p = 1; p < page && from < count; ++p) from += page_size(p, limit, studio.page_seed);
    if (from >= count) return {0, 0};
    return {from, std::min(count, from + page_size(page, limit, studio.page_seed))};
}

// The rows of that page.
template <class T>
std::vector<T> page_of(const std::vector<T>& rows, const httplib::Request& req, const FakeStudio& studio) {
    const auto [from, to] = page_bounds(rows.size(), req, studio);
    // Bounds of {0, 0} give an empty list, which is how a page past the end is answered.
    return std::vector<T>(rows.begin() + static_cast<std::ptrdiff_t>(from),
                          rows.begin() + static_cast<std::ptrdiff_t>(to));
}

void reply_json(httplib::Response& res, int status, const Out& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

void reply_missing(httplib::Response& res) { reply_json(res, 404, Out{{"message", "not found"}}); }

// Values a job does not have are written as null, not left out, so each row carries all the fields
// the query names.
Out job_json(const FakeJob& job) {
    Out out = Out::object();
    out["id"] = job.id;
    out["name"] = job.name;
    out["internal_name"] = job.internal_name;
    out["status"] = job.status;
    out["shoot"] = job.shoot ? Out(*job.shoot) : Out(nullptr);
    out["contractee_id"] = job.contractee_id ? Out(*job.contractee_id) : Out(nullptr);
    out["estimated_subjects"] = job.estimated_subjects ? Out(*job.estimated_subjects) : Out(nullptr);
    return out;
}

// An empty institution, group or teacher goes out as null, while empty names stay empty text. The
// identifier is the id written as text: 12 becomes "12".
Out subject_json(const FakeSubject& s) {
    auto text_or_null = [](const std::string& t) { return t.empty() ? Out(nullptr) : Out(t); };
    Out out = Out::object();
    out["id"] = s.id;
    out["first_name"] = s.first_name;
    out["last_name"] = s.last_name;
    out["institution"] = text_or_null(s.institution);
    out["group"] = text_or_null(s.group);
    out["teacher"] = text_or_null(s.teacher);
    out["identifier"] = std::to_string(s.id);
    return out;
}

// A code that was not asked for is left out entirely, which differs from a null code for a reader.
// The job is given when one password is read, not in listings.
Out password_json(const FakePassword& p, bool with_code, bool with_job) {
    Out out = Out::object();
    out["id"] = p.id;
    if (with_code) out["code"] = p.code;
    out["subject_id"] = p.subject ? Out(*p.subject) : Out(nullptr);
    out["type"] = p.type;
    out["active"] = p.active;
    if (with_job) out["job_id"] = p.job;
    return out;
}

Out album_json(const FakeAlbum& a) { return Out{{"id", a.id}, {"name", a.name}, {"job_wide", a.job_wide}}; }

Out photo_json(const FakePhoto& p) {
    // Photos are listed as not archived whatever happened to them; the studio keeps no such state.
    return Out{{"id", p.id},        {"file_name", p.file_name}, {"file_size", p.size},
               {"file_crc", p.crc}, {"type", p.type},           {"archived", false}};
}

// A request without "fields" gets the code as well. Searching for the bare word is enough because
// no other name in the field lists for passwords contains "code".
bool wants_code(const httplib::Request& req) {
    return !req.has_param("fields") || req.get_param_value("fields").find("code") != std::string::npos;
}

// For looking fields up by name: the order is lost, and of a name given twice one value is kept.
// grant_problem judges order and repeats on form_pairs instead.
std::map<std::string, std::string> url_form(const std::string& body) {
    std::map<std::string, std::string> form;
    httplib::Params params;
    httplib::detail::parse_query_text(body, params);
    for (auto& [k, v] : params) form.emplace(k, v);
    return form;
}

// The pairs of a form body in their order, decoded ("+" a space, "%XX" a
// byte); none when a pair has no "=" or an escape is broken.
std::optional<std::vector<std::pair<std::string, std::string>>> form_pairs(std::string_view body) {
    auto decode = [](std::string_view text) -> std::optional<std::string> {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '+') {
                out += ' ';
            } else if (text[i] == '%') {
                // Two characters must follow the percent sign. In "a%4" the sign is at 1 and 1 + 2
                // reaches the size 3, so it is broken; in "a%41" the size is 4 and it reads.
                if (i + 2 >= text.size()) return std::nullopt;
                auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
                // Checked by hand because stoi would also accept a blank or a sign, so "%+4" would
                // pass as a byte.
                if (!hex(text[i + 1]) || !hex(text[i + 2])) return std::nullopt;
                out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
                i += 2;
            } else {
                out += text[i];
            }
        }
        return out;
    };
    std::vector<std::pair<std::string, std::string>> pairs;
    // An empty body is a form without pairs, not a broken one; the loop would find an empty pair
    // with no "=" and refuse it.
    if (body.empty()) return pairs;
    std::size_t at = 0;
    // Runs once more when `at` equals the size, so a body that ends in "&" shows an empty last
    // pair and is refused.
    while (at <= body.size()) {
        std::size_t amp = body.find('&', at);
        if (amp == std::string_view::npos) amp = body.size();
        std::string_view pair = body.substr(at, amp - at);
        std::size_t eq = pair.find('=');
        if (eq == std::string_view::npos) return std::nullopt;
        auto name = decode(pair.substr(0, eq));
        auto value = decode(pair.substr(eq + 1));
        if (!name || !value) return std::nullopt;
        pairs.emplace_back(std::move(*name), std::move(*value));
        at = amp + 1;
    }
    return pairs;
}

// The application/x-www-form-urlencoded form of `text`.
std::string form_encoded(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        // Made unsigned first: a byte above 127 may be a negative char, which isalnum does not
        // take and which would index `digits` out of range.
        auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '*' || c == '-' || c == '.' || c == '_') {
            out += c;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            // High half first, in upper case: "/" is 0x2F and becomes "%2F".
            out += digits[byte >> 4];
            out += digits[byte & 15];
        }
    }
    return out;
}

// Parts the names with commas for the messages of the checks below.
std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ",") + n;
    return out;
}

// Why the platform would refuse the User-Agent, or nothing: it must read as
// "Zev-Desktop[/{version}] ({comment})" with the makers' contact in the comment.
std::optional<std::string> user_agent_problem(const httplib::Request& req) {
    if (!req.has_header("User-Agent")) return "no User-Agent";
    const std::string agent = req.get_header_value("User-Agent");
    // The comment in the header must end with exactly this text, closing bracket included, so the
    // contact comes last in it.
    const std::string contact = "+" + std::string(user_agent::user_agent_contact_url) + "; " +
                                std::string(user_agent::user_agent_contact_email) + ")";
    const std::size_t open = agent.find(" (");
    // Without " (" `open` is npos and the product is the whole text; the test of `open` below then
    // refuses it.
    std::string_view product = std::string_view(agent).substr(0, open);
    // Either the bare name or the name with a version. "Zev-Desktop/" is 12 characters long, so
    // substr(12) is the version, which must be an HTTP token and so not empty.
    bool product_ok = product == "Zev-Desktop" ||
                      (product.starts_with("Zev-Desktop/") && user_agent::is_http_token(product.substr(12)));
    if (open == std::string::npos || !product_ok || !agent.ends_with(contact))
        return "User-Agent \"" + agent + "\" is not the application's";
    return std::nullopt;
}

// What a listing's query must hold, key by key: a fixed value, or any whole
// number above 0 (""), or one of some values ("a|b" as alternatives, split
// at ",").
struct QueryRule {
    std::string key;
    std::vector<std::string> values;  // empty: a whole number above 0
    bool optional = false;
    // For a whole number: the most it may be (a paged listing's "limit").
    std::optional<std::int64_t> most = std::nullopt;
};

// The most rows a paged listing hands out at once.
constexpr std::int64_t most_a_page = 100;

// Collects all that is wrong with the query instead of stopping at the first thing, so a failing
// test shows the whole list.
std::vector<std::string> query_problems(const httplib::Request& req, const std::vector<QueryRule>& rules) {
    std::vector<std::string> problems;
    std::set<std::string> known;
    for (const QueryRule& rule : rules) {
        // Noted before the checks, so that an optional key is not reported as unknown further
        // down.
        known.insert(rule.key);
        if (req.get_param_value_count(rule.key) == 0) {
            if (!rule.optional) problems.push_back("no \"" + rule.key + "\" in the query");
            continue;
        }
        if (req.get_param_value_count(rule.key) > 1) problems.push_back("\"" + rule.key + "\" given twice");
        // This value is decoded, so the rules can hold plain bars. The encoding itself is checked
        // on req.target below, which holds the query as it was sent.
        const std::string value = req.get_param_value(rule.key);
        // No fixed values means a whole number from 1: with `most` at 100, "100" passes while
        // "101", "0" and "+5" are problems.
        if (rule.values.empty()) {
            auto n = from_one(value);
            if (!n)
                problems.push_back("\"" + rule.key + "\" is not a page number or size");
            else if (rule.most && *n > *rule.most)
                problems.push_back("\"" + rule.key + "\" is " + value + ", over " + std::to_string(*rule.most));
        } else if (std::find(rule.values.begin(), rule.values.end(), value) == rule.values.end()) {
            problems.push_back("\"" + rule.key + "\" is \"" + value + "\"");
        }
    }
    for (const auto& [key, value] : req.params)
        if (!known.contains(key)) problems.push_back("unknown query key \"" + key + "\"");
    // Field lists are joined by an encoded bar.
    if (req.target.find('|') != std::string::npos) problems.push_back("a bar not encoded in the query");
    return problems;
}

// The query rules of each listing and read of the API (path segments below
// "/v4"), or nothing where the request names no query (or no route).
std::optional<std::vector<QueryRule>> query_rules(const std::string& method, const std::vector<std::string>& at) {
    // An empty list and nothing mean different things to handle(): an empty list is a known route
    // that takes no query, so any key is refused; nothing is no route at all, answered 404. A
    // route added to studio() needs its entry here, or no unscripted request reaches it.
    const std::size_t n = at.size();
    // Rules shared by the paged listings. Sorting by id is demanded because studio() hands these
    // out in a fixed order and does not read "sort".
    const QueryRule page{"page", {}}, limit{"limit", {}, false, most_a_page}, by_id{"sort", {"id"}};
    if (method == "POST") {
        const bool known = (n == 3 && at[0] == "jobs" && at[2] == "galleries") ||
                           (n == 3 && at[0] == "passwords" && at[2] == "photos") || (n == 1 && at[0] == "photos") ||
                           (n == 3 && at[0] == "photos" && at[2] == "replace");
        if (known) return std::vector<QueryRule>{};
        return std::nullopt;
    }
    // PUT is routed to the handler too, but has no route here, so such a request ends up as a
    // violation instead of an httplib 404 that nobody notices.
    if (method != "GET") return std::nullopt;
    if (n == 1 && at[0] == "accounts") return std::vector<QueryRule>{};
    if (n == 3 && at[0] == "accounts" && at[2] == "quota") return std::vector<QueryRule>{};
    if (n == 1 && at[0] == "jobs")
        return std::vector<QueryRule>{
            {"fields", {"id|name|internal_name|status|shoot|contractee_id|estimated_subjects"}},
            {"sort", {"id:desc"}},
            page,
            limit,
            {"status", {"created", "published", "archived"}, true}};
    if (n == 1 && at[0] == "contractees") return std::vector<QueryRule>{{"fields", {"id|name"}}, by_id, page, limit};
    if (n == 2 && at[0] == "jobs") return std::vector<QueryRule>{{"fields", {"id|status"}}};
    if (n == 3 && at[0] == "jobs" && at[2] == "subjects")
        return std::vector<QueryRule>{
            {"fields", {"id|first_name|last_name|institution|group|teacher|identifier"}}, by_id, page, limit};
    if (n == 3 && at[0] == "jobs" && at[2] == "galleries")
        return std::vector<QueryRule>{{"fields", {"id|name|job_wide"}}, by_id, page, limit};
    if (n == 4 && at[0] == "jobs" && at[2] == "galleries") return std::vector<QueryRule>{};
    if (n == 5 && at[0] == "jobs" && at[2] == "galleries" && at[4] == "photos")
        return std::vector<QueryRule>{limit, page, by_id};
    // Two field lists are allowed, with and without the code. wants_code() later decides from the
    // same text whether the codes go out.
    if (n == 1 && at[0] == "passwords")
        return std::vector<QueryRule>{{"job_id", {}},
                                      {"type", {"photo"}},
                                      {"fields", {"id|code|subject_id|type|active", "id|subject_id|type|active"}},
                                      by_id,
                                      page,
                                      limit};
    // Reading one password also asks for its job, which the listing leaves out because it is asked
    // for by job.
    if (n == 2 && at[0] == "passwords")
        return std::vector<QueryRule>{
            {"fields", {"id|code|subject_id|type|active|job_id", "id|subject_id|type|active|job_id"}}};
    // The photos under one code come as one list, as many as asked.
    if (n == 3 && at[0] == "passwords" && at[2] == "photos") return std::vector<QueryRule>{{"limit", {}}};
    return std::nullopt;
}

// Why the platform would refuse an API request (a path below "/v4").
std::vector<std::string> api_problems(const std::string& method, const httplib::Request& req,
                                      const std::vector<std::string>& at) {
    // Judges headers and query; the body is left to body_problem, which handle() calls if nothing
    // is wrong here.
    std::vector<std::string> problems;
    if (req.get_header_value_count("Accept") != 1 || req.get_header_value("Accept") != "application/json")
        problems.push_back("Accept is not application/json alone");
    const std::string authorization = req.get_header_value("Authorization");
    // "Bearer " is 7 characters, so a size of 7 is a header without a token. Whether the token is
    // a live one is for studio() to say, with a 401.
    if (req.get_header_value_count("Authorization") != 1 || !authorization.starts_with("Bearer ") ||
        authorization.size() == 7)
        problems.push_back("Authorization is not one bearer token");
    // True for a replace as well, since its path starts with "photos" too; both must be forms, and
    // the other POST routes must be JSON.
    const bool upload = !at.empty() && at[0] == "photos";
    if (method == "POST" && !upload &&
        (req.get_header_value_count("Content-Type") != 1 || req.get_header_value("Content-Type") != "application/json"))
        problems.push_back("a JSON body without Content-Type application/json");
    if (upload && !req.is_multipart_form_data()) problems.push_back("an upload that is not multipart/form-data");
    if (auto rules = query_rules(method, at)) {
        auto more = query_problems(req, *rules);
        problems.insert(problems.end(), more.begin(), more.end());
    }
    return problems;
}

// The header a multipart POST's Content-Type waits under while its body is
// read whole (httplib's own multipart reader drops parts of a body that
// arrives in small pieces).
constexpr const char* multipart_type_header = "X-Fake-Multipart-Type";

// The parts of a multipart/form-data body in their order, or none when the
// body does not read as one under the boundary its content type names.
std::optional<std::vector<httplib::MultipartFormData>> multipart_parts(const std::string& content_type,
                                                                       std::string_view body) {
    const std::string key = "boundary=";
    const std::size_t at_key = content_type.find(key);
    if (at_key == std::string::npos) return std::nullopt;
    std::string boundary = content_type.substr(at_key + key.size());
    // Cuts off parameters that follow the boundary; without a ";" find gives npos and the whole
    // text stays.
    boundary = boundary.substr(0, boundary.find(';'));
    // The boundary may stand in quotes, which are not part of it.
    if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"')
        boundary = boundary.substr(1, boundary.size() - 2);
    if (boundary.empty()) return std::nullopt;
    // The line break before a delimiter belongs to the delimiter, not to the content. A file that
    // itself ends in a line break keeps it, as only the last one is taken off.
    const std::string open = "--" + boundary, between = "\r\n" + open;
    if (!body.starts_with(open)) return std::nullopt;
    std::vector<httplib::MultipartFormData> parts;
    std::size_t at = open.size();
    while (true) {
        // `at` stands just after a delimiter here: "--" closes the body and a line break opens the
        // next part. After the close at most one line break may follow.
        if (body.substr(at).starts_with("--")) {
            const std::string_view rest = body.substr(at + 2);
            if (!rest.empty() && rest != "\r\n") return std::nullopt;
            return parts;
        }
        if (!body.substr(at).starts_with("\r\n")) return std::nullopt;
        at += 2;
        const std::size_t head_end = body.find("\r\n\r\n", at);
        if (head_end == std::string_view::npos) return std::nullopt;
        httplib::MultipartFormData part;
        bool named = false;
        // The last header line ends at head_end, so `end` is found there, `line` becomes head_end
        // + 2 and the loop stops before the blank line.
        for (std::size_t line = at; line < head_end + 2;) {
            const std::size_t end = body.find("\r\n", line);
            const std::string header(body.substr(line, end - line));
            line = end + 2;
            const std::size_t colon = header.find(':');
            if (colon == std::string::npos) return std::nullopt;
            std::string name = header.substr(0, colon), value = header.substr(colon + 1);
            // Header names are compared in lower case, as HTTP clients may spell them in any case.
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
            value.erase(0, value.find_first_not_of(' '));
            if (name == "content-type") {
                part.content_type = value;
            } else if (name == "content-disposition") {
                auto quoted = [&](const std::string& label) -> std::optional<std::string> {
                    // The leading "; " keeps a search for "name" from matching inside "filename".
                    const std::size_t from = value.find("; " + label + "=\"");
                    if (from == std::string::npos) return std::nullopt;
                    // Four characters beside the label: "; " before it and an equals sign with a
                    // quote after it.
                    const std::size_t start = from + label.size() + 4;
                    const std::size_t close = value.find('"', start);
                    if (close == std::string::npos) return std::nullopt;
                    return value.substr(start, close - start);
                };
                auto field = quoted("name");
                if (!value.starts_with("form-data;") || !field) return std::nullopt;
                part.name = *field;
                // A part without a file name and one with an empty name look the same from here
                // on: both count as plain fields.
                part.filename = quoted("filename").value_or("");
                named = true;
            }
        }
        // A part that names no field makes the whole body unreadable, since it could not be
        // matched with anything.
        if (!named) return std::nullopt;
        // Searched from the end of the headers, 4 being the length of the blank line's two breaks.
        // An empty content works too, as the delimiter then starts right there.
        const std::size_t content_end = body.find(between, head_end + 4);
        if (content_end == std::string_view::npos) return std::nullopt;
        part.content = std::string(body.substr(head_end + 4, content_end - head_end - 4));
        parts.push_back(std::move(part));
        // Leaves `at` just after the delimiter, which is where the loop expects it.
        at = content_end + between.size();
    }
}

// The content type the platform reads from a photo's first bytes, or "".
std::string photo_content_type(std::string_view bytes) {
    // Neither signature holds a zero byte, so as plain C strings they are compared in full.
    if (bytes.starts_with("\x89PNG\r\n\x1A\n")) return "image/png";
    if (bytes.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
    return "";
}

// Accepts 0 to 4294967295 in bare digits. The upper end matters because studio() stores the order
// of a photo in 32 bits.
bool whole_number(const std::string& text) {
    auto n = number(text);
    return n && *n >= 0 && *n <= 0xFFFFFFFFLL && std::isdigit(static_cast<unsigned char>(text.front()));
}

// Why the platform would refuse the file part of an upload or replace.
std::optional<std::string> file_problem(const httplib::MultipartFormData& part) {
    if (part.name != "file" || part.filename.empty()) return "the last part is not the file \"file\" with its name";
    // The type is read from the bytes and then compared with the declared one, so a JPEG sent as
    // image/png is refused although each of the two types is accepted by itself.
    const std::string read = photo_content_type(part.content);
    if (read.empty()) return "the file is neither a JPEG nor a PNG";
    if (part.content_type != read) return "the file's content type \"" + part.content_type + "\" is not " + read;
    return std::nullopt;
}

// A JSON request body as the platform reads it: strict JSON (only
// whitespace after the value, valid UTF-8, exact numbers), no key given twice
// in any object. Answers why not, or nothing.
std::optional<std::string> strict_body_problem(const std::string& body, json::Value& out) {
    auto parsed = json::parse(body);
    if (!parsed) return "a body that is not JSON: " + parsed.error().message();
    // A repeated key survives the parse, so it needs a check of its own; otherwise one of the two
    // values would win unnoticed.
    if (auto twice = json::repeated_key(*parsed)) return "a body naming \"" + *twice + "\" twice";
    // Filled on success only, so callers must look at the answer before they read `out`.
    out = std::move(*parsed);
    return std::nullopt;
}

// The characters (code points) of UTF-8 text.
std::size_t characters(std::string_view text) {
    // The size of the text would count bytes: "é" is two bytes but one character, and the limit on
    // album names is in characters.
    std::size_t count = 0;
    unicode::for_each_code_point(text, [&](char32_t, std::size_t, std::size_t) { ++count; });
    return count;
}

// A photo id as the platform writes it: a UUID in lower case.
bool platform_photo_id(std::string_view text) {
    const auto id = PhotoId::parse(text);
    // PhotoId::parse also takes upper case and turns it into lower case, so comparing its text
    // with the input is what refuses an upper-case id.
    return id && id->text() == text;
}

// The longest album name the platform stores, in characters.
constexpr std::size_t longest_album_name = 120;

// Why the platform would refuse the body of a POST below "/v4" (the
// multipart parts in the order they came), answered 422: an album creation
// names the path's job as a number and a name that is not blank, holds no
// slash or backslash and is at most 120 characters; a filing is one object
// holding the one photo's id; an upload is "type", "gallery_id" and "order"
// (album and order numbers from 1) in that order, then the file; a replace
// the file alone. JSON bodies are read strictly.
std::optional<std::string> body_problem(const std::vector<std::string>& at, const std::string& body,
                                        const std::vector<httplib::MultipartFormData>& parts) {
    const std::size_t n = at.size();
    if (n == 3 && at[0] == "jobs" && at[2] == "galleries") {
        json::Value doc;
        if (auto bad = strict_body_problem(body, doc)) return "an album creation: " + *bad;
        if (!doc.is_object()) return "an album creation that is not a JSON object";
        const json::Value* name = doc.find("name");
        // A name of nothing but blanks counts as no name.
        if (!name || !name->is_string() || name->as_string().find_first_not_of(" \t\r\n") == std::string::npos)
            return "an album creation without a name";
        if (name->as_string().find_first_of("/\\") != std::string::npos)
            return "an album name holding a slash: \"" + name->as_string() + "\"";
        if (characters(name->as_string()) > longest_album_name)
            return "an album name of " + std::to_string(characters(name->as_string())) + " characters";
        const json::Value* job = doc.find("job_id");
        // A missing job_id is made to look like an unreadable one, so a single test covers both.
        auto job_id = job ? json::read_i64(*job) : std::unexpected(json::Error::custom("absent"));
        if (!job_id) return "an album creation without a job_id number";
        // Compared as text with the path segment, so the path must spell the number the same way:
        // "077" in the path does not match 77.
        if (std::to_string(*job_id) != at[1])
            return "an album creation for job " + std::to_string(*job_id) + " under job " + at[1];
        return std::nullopt;
    }
    if (n == 3 && at[0] == "passwords" && at[2] == "photos") {
        json::Value doc;
        if (auto bad = strict_body_problem(body, doc)) return "a filing: " + *bad;
        // The tests run from left to right, so items()[0] is looked at only once the list is known
        // to hold exactly one entry.
        if (!doc.is_array() || doc.items().size() != 1 || !doc.items()[0].is_object() ||
            doc.items()[0].members().size() != 1 || !doc.items()[0].find("photo_id") ||
            !doc.items()[0].find("photo_id")->is_string())
            return "a filing that is not [{\"photo_id\": id}]";
        if (!platform_photo_id(doc.items()[0].find("photo_id")->as_string()))
            return "a filing of \"" + doc.items()[0].find("photo_id")->as_string() + "\", not a photo id";
        return std::nullopt;
    }
    const bool upload = n == 1 && at[0] == "photos";
    if (!upload && !(n == 3 && at[0] == "photos" && at[2] == "replace")) return std::nullopt;
    const std::vector<std::string> fields =
        upload ? std::vector<std::string>{"type", "gallery_id", "order"} : std::vector<std::string>{};
    std::vector<std::string> names;
    for (const auto& part : parts) names.push_back(part.name);
    std::vector<std::string> expected = fields;
    expected.push_back("file");
    // Equal lists mean the right names in the right order with none missing or extra, so the
    // indexes below and parts.back() are in range. A multipart body that could not be split
    // arrives without parts and is refused here.
    if (names != expected) return "upload parts " + joined(names) + " in place of " + joined(expected);
    // A plain field has neither a file name nor a content type; with either of them it was sent as
    // a file.
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (!parts[i].filename.empty() || !parts[i].content_type.empty())
            return "the field \"" + fields[i] + "\" sent as a file";
    if (upload) {
        if (parts[0].content != "individual" && parts[0].content != "group")
            return "an upload of type \"" + parts[0].content + "\"";
        if (!from_one(parts[1].content)) return "a gallery_id that is not an album's number";
        // An order is a place in the album, counted from 1.
        if (!whole_number(parts[2].content) || !from_one(parts[2].content))
            return "an order that is not a place from 1";
    }
    // An upload and a replace both end in the file, so they share this last check.
    return file_problem(parts.back());
}

// Why the platform would refuse a grant at the token endpoint, with the
// error it answers.
struct GrantProblem {
    std::string error;
    std::string why;
};

// The checks run from the outside in: method, headers, form, encoding, then the fields. The first
// failure decides which OAuth error is answered.
std::optional<GrantProblem> grant_problem(const std::string& method, const httplib::Request& req) {
    if (method != "POST") return GrantProblem{"invalid_request", "a token request that is not a POST"};
    // Compared exactly, so a charset added to the content type is refused as well.
    if (req.get_header_value("Content-Type") != "application/x-www-form-urlencoded")
        return GrantProblem{"invalid_request", "a grant whose Content-Type is not a form"};
    if (req.get_header_value_count("Accept") != 1 || req.get_header_value("Accept") != "application/json")
        return GrantProblem{"invalid_request", "a grant whose Accept is not application/json alone"};
    if (req.has_header("Authorization")) return GrantProblem{"invalid_request", "a grant with an Authorization header"};
    auto pairs = form_pairs(req.body);
    if (!pairs) return GrantProblem{"invalid_request", "a grant body that is not a form"};
    std::vector<std::string> names;
    // The decoded pairs are encoded again and compared with the body, which catches text that
    // decodes well but is written otherwise: "%20" for a blank, where form_encoded writes "+", or
    // "%2f" in lower case.
    std::string encoded;
    for (const auto& [name, value] : *pairs) {
        names.push_back(name);
        encoded += (encoded.empty() ? "" : "&") + form_encoded(name) + "=" + form_encoded(value);
    }
    if (encoded != req.body) return GrantProblem{"invalid_request", "a grant body not encoded as a form encodes"};
    // Takes the first value without looking at its name; the comparison of names below makes sure
    // that it was grant_type.
    const std::string grant = pairs->empty() ? "" : (*pairs)[0].second;
    std::vector<std::string> expected;
    if (grant == "password") {
        expected = {"grant_type", "username", "password", "scope", "client_id", "client_secret"};
    } else if (grant == "refresh_token") {
        expected = {"grant_type", "refresh_token", "scope", "client_id", "client_secret"};
    } else {
        return GrantProblem{"unsupported_grant_type", "a grant of type \"" + grant + "\""};
    }
    if (names != expected)
        return GrantProblem{"invalid_request", "grant fields " + joined(names) + " in place of " + joined(expected)};
    // Both accepted field lists hold "scope" once, so this test is met once for each grant.
    for (const auto& [name, value] : *pairs)
        if (name == "scope" && value != fake_scope) return GrantProblem{"invalid_scope", "the scope \"" + value + "\""};
    return std::nullopt;
}

// Closes the connection `req` came on, both ways, before anything of the
// answer is written (what httplib writes afterwards goes nowhere).
void hang_up_on(const httplib::Request& req) {
    // The request tells its ports but not its socket, so the socket is looked for among the open
    // descriptors of this process. On a system without /proc nothing is closed.
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds) return;
    while (dirent* entry = ::readdir(fds)) {
        auto fd = number(entry->d_name);
        // "." and ".." are not numbers and fall out here, as does the descriptor that reads this
        // directory.
        if (!fd || *fd == ::dirfd(fds)) continue;
        sockaddr_in self{}, peer{};
        socklen_t self_size = sizeof self, peer_size = sizeof peer;
        // Descriptors that are not connected sockets fail one of these calls and are passed over.
        if (::getsockname(static_cast<int>(*fd), reinterpret_cast<sockaddr*>(&self), &self_size) != 0 ||
            ::getpeername(static_cast<int>(*fd), reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0 ||
            self.sin_family != AF_INET || peer.sin_family != AF_INET)
            continue;
        // Both ports must match. A client in the same process has a socket for this connection as
        // well, but with the ports the other way round. The socket is shut down and not closed, as
        // httplib still owns the descriptor and will close it itself.
        if (ntohs(self.sin_port) == req.local_port && ntohs(peer.sin_port) == req.remote_port) {
            ::shutdown(static_cast<int>(*fd), SHUT_RDWR);
            break;
        }
    }
    ::closedir(fds);
}

}  // namespace

std::string test_user_agent() {
    return user_agent::UserAgent::make(
               user_agent::Sender{user_agent::Sender::Desktop{user_agent::Sender::OtherSystem{"Linux"}, "x86_64"}},
               "1.0")
        .text();
}

// Holds no state; it all lives in the FakePlatform handed in. token(), studio() and keep_body()
// expect the caller to hold mutex_, whereas play() and handle() take it themselves.
struct Handler {
    // `parts`: a multipart body's parts in the order they came.
    static void handle(FakePlatform& fake, const std::string& method, const httplib::Request& req,
                       const std::vector<httplib::MultipartFormData>& parts, httplib::Response& res);
    static void studio(FakePlatform& fake, const std::string& method, const httplib::Request& req,
                       const Received& received, httplib::Response& res);
    static void token(FakeStudio& studio, std::uint64_t& minted, const Received& received, httplib::Response& res);
    static void keep_body(FakePlatform& fake, const httplib::Request& req, const Received& received,
                          const httplib::Response& res, std::size_t photos_before);
    static void cut(httplib::Response& res);
    static void play(FakePlatform& fake, Fault fault, httplib::Response& res);
};

// Order matters here: check the request, record it, pick a script or a fault, and only then let
// the studio act. A refused request therefore changes nothing in the studio and uses up neither a
// script nor a fault.
void Handler::handle(FakePlatform& fake, const std::string& method, const httplib::Request& req,
                     const std::vector<httplib::MultipartFormData>& parts, httplib::Response& res) {
    Received received;
    received.at = std::chrono::steady_clock::now();
    received.method = method;
    received.target = req.target;
    for (const auto& [name, value] : req.headers) received.headers.emplace_back(name, value);
    received.body = req.body;
    // Fields and file are kept apart: a part with a file name is the file, the rest go into the
    // form by name.
    if (req.is_multipart_form_data()) {
        for (const auto& part : parts) {
            if (part.filename.empty()) {
                received.form[part.name] = part.content;
            } else {
                received.file_name = part.filename;
                received.file_content = part.content;
            }
        }
    } else if (req.get_header_value("Content-Type").starts_with("application/x-www-form-urlencoded")) {
        received.form = url_form(req.body);
    }

    // What the platform would refuse, before anything else is played.
    std::vector<std::string> problems;
    // Kept beside `problems` because the token endpoint answers an OAuth error code, not the text
    // of the problem.
    std::optional<GrantProblem> grant;
    int refused_with = 400;
    // A path below "/v4" that names none of the platform's routes for this
    // method: answered 404 and kept as a violation, unless a script answers it.
    bool no_route = false;
    if (auto agent = user_agent_problem(req)) problems.push_back(*agent);
    if (req.path == "/oauth/access_token") {
        grant = grant_problem(method, req);
        if (grant) problems.push_back(grant->why);
    } else if (auto at = segments_of(req.path); !at.empty() && at[0] == "v4") {
        // Drops "v4", since query_rules and the checks work on the path below it.
        at.erase(at.begin());
        if (query_rules(method, at)) {
            auto more = api_problems(method, req, at);
            problems.insert(problems.end(), more.begin(), more.end());
            // The body is judged only if headers and query are in order. So a bad header is
            // answered 400 and a bad body behind good headers 422.
            if (problems.empty() && method == "POST") {
                if (auto body = body_problem(at, req.body, parts)) {
                    problems.push_back(*body);
                    refused_with = 422;
                }
            }
        } else {
            no_route = true;
        }
    }

    std::optional<Scripted> scripted;
    std::optional<Fault> fault;
    {
        // One lock covers recording the request, taking a script and drawing a fault. Two requests
        // at once can then not both take the last use of a script.
        std::lock_guard lock(fake.mutex_);
        fake.received_.push_back(received);
        for (const std::string& problem : problems)
            fake.violations_.push_back(method + " " + req.target + ": " + problem);
        // Empties the recorded copy only; `received` keeps the file, which studio() still needs
        // for its size and checksum.
        if (!fake.keep_bodies_) {
            fake.received_.back().body.clear();
            fake.received_.back().file_content.clear();
        }
        // The first script that fits wins, in the order they were added. The loop does not start
        // when there are problems, so a malformed request leaves the scripts for the next one.
        for (auto it = fake.scripts_.begin(); problems.empty() && it != fake.scripts_.end(); ++it) {
            // The prefix is compared with the target, query included, so a script can single out
            // one page. An empty method fits any.
            if (!req.target.starts_with(it->prefix) || (!it->method.empty() && it->method != method)) continue;
            // Copied before the count goes down, because the erase below ends the life of the
            // entry. With times = 1 the script is gone after this request.
            scripted = *it;
            if (--it->times <= 0) fake.scripts_.erase(it);
            break;
        }
        if (!scripted && no_route) fake.violations_.push_back(method + " " + req.target + ": no such route");
        // A scripted request draws no fault, so scripts do not shift the sequence of random draws.
        if (!scripted && problems.empty() && !no_route) fault = fake.fault_for(method, req.path, received.file_content);
    }
    if (!scripted && no_route && problems.empty()) return reply_json(res, 404, Out{{"message", "no such route"}});
    if (!problems.empty()) {
        // If the grant itself was in order, the problem lies in the User-Agent and is reported as
        // invalid_request.
        if (req.path == "/oauth/access_token")
            return reply_json(res, 400, Out{{"error", grant ? grant->error : "invalid_request"}});
        return reply_json(res, refused_with, Out{{"message", problems.front()}});
    }
    // Outside the lock, so that before() may call the platform's own functions and a delay holds
    // up this request alone.
    if (scripted) {
        if (scripted->before) scripted->before();
        if (scripted->delay.count() > 0) std::this_thread::sleep_for(scripted->delay);
    }
    // Closes the connection without the studio having acted. A script that passes and hangs up
    // lets the request act first and is closed near the end of this function.
    if (scripted && !scripted->pass && scripted->hang_up) return hang_up_on(req);
    if (scripted && !scripted->pass) {
        res.status = scripted->status;
        // A scripted Content-Type stands in place of the JSON one.
        std::string type = "application/json";
        for (const auto& [name, value] : scripted->headers) {
            if (strcasecmp(name.c_str(), "Content-Type") == 0)
                type = value;
            else
                res.set_header(name, value);
        }
        res.set_content(scripted->body, type);
        return;
    }
    // A lost answer is not played here: the request must take effect first, and its answer is cut
    // off at the end. That is the case in which a client cannot know whether its photo was stored.
    if (fault && *fault != Fault::lost_answer) return play(fake, *fault, res);
    std::function<void(std::size_t)> tell;
    std::size_t stored = 0;
    {
        std::lock_guard lock(fake.mutex_);
        if (req.path == "/oauth/access_token" && method == "POST") {
            token(fake.studio_, fake.minted_, received, res);
        } else {
            // A photo count that has grown is how an upload that stored something is told from all
            // other requests.
            const std::size_t before = fake.studio_.photos.size();
            studio(fake, method, req, received, res);
            // Must come before after_store, which may remove the album with the photo just stored,
            // while keep_body looks for that photo at the end of the list.
            keep_body(fake, req, received, res, before);
            if (fake.studio_.photos.size() > before) tell = fake.after_store(stored);
        }
    }
    // Called with the lock released, so the test's callback may use the platform, for instance to
    // read the studio.
    if (tell) tell(stored);
    if (scripted && scripted->hang_up) return hang_up_on(req);
    // Any other fault has returned by now, so this is the lost answer: the studio has changed, but
    // the client gets a broken body.
    if (fault) cut(res);
}

void Handler::keep_body(FakePlatform& fake, const httplib::Request& req, const Received& received,
                        const httplib::Response& res, std::size_t photos_before) {
    if (!fake.keep_bodies_) return;
    // A new photo stands last in the list, so its id is taken from there; a replace adds none and
    // is known by its path.
    if (fake.studio_.photos.size() > photos_before) {
        fake.studio_.bodies[fake.studio_.photos.back().id] = received.file_content;
    } else if (res.status == 200 && req.path.ends_with("/replace")) {
        auto parts = segments_of(req.path);
        // "/v4/photos/{id}/replace" has four segments, with the id at index 2.
        if (parts.size() == 4) fake.studio_.bodies[parts[2]] = received.file_content;
    }
}

void Handler::cut(httplib::Response& res) {
    // The head goes out, then a byte of a longer body, then the connection closes.
    res.set_content_provider(64, "application/json", [](std::size_t, std::size_t, httplib::DataSink& sink) {
        // One byte of the 64 announced goes out; returning false makes httplib give up on the
        // rest, so the client sees a body that ends too early.
        sink.write("{", 1);
        return false;
    });
}

// Answers in the studio's place, so with any fault played here the request has had no effect.
void Handler::play(FakePlatform& fake, Fault fault, httplib::Response& res) {
    std::uint32_t pick = 0;
    std::chrono::milliseconds stall{0};
    std::vector<std::string> waits;
    {
        // What is needed from the plan is copied under the lock and used after it is released; the
        // stall would otherwise block all other requests.
        std::lock_guard lock(fake.mutex_);
        if (fake.faults_) {
            pick = fake.faults_->random();
            stall = fake.faults_->plan.stall;
            waits = fake.faults_->plan.retry_after;
        }
    }
    switch (fault) {
        // handle() deals with lost_answer itself, so what arrives here is a drop: the same cut,
        // but without the studio having acted.
        case Fault::drop:
        case Fault::lost_answer:
            return cut(res);
        case Fault::rate_limited:
            res.status = 429;
            // The wait is picked from the plan's list by the random draw: with three entries and a
            // draw of 7, the entry at index 1. An empty list gives "0".
            res.set_header("Retry-After", waits.empty() ? "0" : waits[pick % waits.size()]);
            res.set_content(R"({"message":"slow down"})", "application/json");
            return;
        case Fault::server_error: {
            constexpr std::uint16_t statuses[] = {500, 502, 503};
            res.status = statuses[pick % 3];
            res.set_content(R"({"message":"try later"})", "application/json");
            return;
        }
        case Fault::stall:
            std::this_thread::sleep_for(stall);
            res.status = 504;
            res.set_content(R"({"message":"timed out"})", "application/json");
            return;
        case Fault::garbage:
            // Says success in the status and fails in the body, so a client that trusts the status
            // alone is caught out.
            res.status = 200;
            res.set_content("<html>not json", "text/html");
            return;
    }
}

void Handler::token(FakeStudio& studio, std::uint64_t& minted, const Received& received, httplib::Response& res) {
    auto field = [&](const char* key) {
        auto it = received.form.find(key);
        return it == received.form.end() ? std::string() : it->second;
    };
    std::string grant = field("grant_type");
    bool granted = false;
    if (grant == "password") {
        granted = std::any_of(studio.users.begin(), studio.users.end(), [&](const FakeUser& u) {
            return u.username == field("username") && u.password == field("password");
        });
    } else if (grant == "refresh_token") {
        // A refresh token works once: erase takes it out and returns 1 if it was there. This
        // happens before the client is checked, so a refresh with a wrong secret uses it up too.
        granted = studio.refresh_tokens.erase(field("refresh_token")) == 1;
    }
    auto client = studio.oauth_clients.find(field("client_id"));
    // Answered before the grant itself: a wrong client gets 401 invalid_client even if the user
    // name and password are also wrong, which alone would be 400.
    if (client == studio.oauth_clients.end() || client->second != field("client_secret"))
        return reply_json(res, 401, Out{{"error", "invalid_client"}});
    if (!granted) return reply_json(res, 400, Out{{"error", "invalid_grant"}});
    // The same counter numbers photos, so no number is used twice: the first grant makes
    // "access-1" and "refresh-1", and a photo stored next gets 2.
    ++minted;
    std::string access = "access-" + std::to_string(minted);
    std::string refresh = "refresh-" + std::to_string(minted);
    // Access tokens given out earlier stay valid, as a new grant adds one and removes none.
    studio.access_tokens.insert(access);
    studio.refresh_tokens.insert(refresh);
    reply_json(
        res, 200,
        Out{{"access_token", access}, {"token_type", "bearer"}, {"expires_in", 3600}, {"refresh_token", refresh}});
}

// Works through the routes by the number of path segments and their names, with the lock held by
// handle(). Bodies and queries were checked before, so they are read here without further tests;
// what can still be missing is the job, album, password or photo that is named.
void Handler::studio(FakePlatform& fake, const std::string& method, const httplib::Request& req,
                     const Received& received, httplib::Response& res) {
    FakeStudio& studio = fake.studio_;
    std::uint64_t& minted = fake.minted_;
    auto parts = segments_of(req.path);
    if (parts.empty() || parts[0] != "v4") return reply_missing(res);
    parts.erase(parts.begin());

    std::string authorization = req.get_header_value("Authorization");
    // substr(7) skips "Bearer ". The token must be one this studio knows, so a test can end a
    // session by taking it out of access_tokens.
    if (!authorization.starts_with("Bearer ") || !studio.access_tokens.contains(authorization.substr(7)))
        return reply_json(res, 401, Out{{"message", "unauthorized"}});

    const std::size_t n = parts.size();
    auto at = [&](std::size_t i) -> const std::string& { return parts[i]; };

    if (method == "GET" && n == 1 && at(0) == "accounts") {
        Out list = Out::array();
        for (auto id : studio.accounts) list.push_back(Out{{"id", id}});
        return reply_json(res, 200, list);
    }
    if (method == "GET" && n == 3 && at(0) == "accounts" && at(2) == "quota") {
        auto id = number(at(1));
        auto it = id ? studio.storage.find(*id) : studio.storage.end();
        if (it == studio.storage.end()) return reply_missing(res);
        return reply_json(res, 200,
                          Out{{"allowed_byte", it->second.allowed},
                              {"used_byte", it->second.used},
                              {"free_byte", it->second.free},
                              {"unlimited_webspace", it->second.unlimited}});
    }
    if (method == "GET" && n == 1 && at(0) == "jobs") {
        std::vector<FakeJob> jobs;
        for (const FakeJob& job : studio.jobs)
            if (!req.has_param("status") || req.get_param_value("status") == job.status) jobs.push_back(job);
        // Newest first, as "id:desc" asks, and sorted before the page is cut so that pages follow
        // on from each other.
        std::sort(jobs.begin(), jobs.end(), [](const FakeJob& a, const FakeJob& b) { return a.id > b.id; });
        Out list = Out::array();
        for (const FakeJob& job : page_of(jobs, req, studio)) list.push_back(job_json(job));
        return reply_json(res, 200, list);
    }
    if (method == "GET" && n == 1 && at(0) == "contractees") {
        // A copy, so that sorting does not disturb the studio's own order; the pairs sort by id
        // first.
        auto clients = studio.contractees;
        std::sort(clients.begin(), clients.end());
        Out list = Out::array();
        for (const auto& [id, name] : page_of(clients, req, studio)) list.push_back(Out{{"id", id}, {"name", name}});
        return reply_json(res, 200, list);
    }
    if (n >= 2 && at(0) == "jobs") {
        auto job_id = number(at(1));
        auto job = std::find_if(studio.jobs.begin(), studio.jobs.end(),
                                [&](const FakeJob& j) { return job_id && j.id == *job_id; });
        // Settles the job for all routes below it, so an unknown job is 404 whatever follows in
        // the path.
        if (job == studio.jobs.end()) return reply_missing(res);
        if (method == "GET" && n == 2) return reply_json(res, 200, Out{{"id", job->id}, {"status", job->status}});
        if (method == "GET" && n == 3 && at(2) == "subjects") {
            // A job without an entry gets an empty one and lists no subjects.
            auto subjects = studio.subjects[job->id];
            std::sort(subjects.begin(), subjects.end(),
                      [](const FakeSubject& a, const FakeSubject& b) { return a.id < b.id; });
            Out list = Out::array();
            for (const FakeSubject& s : page_of(subjects, req, studio)) list.push_back(subject_json(s));
            return reply_json(res, 200, list);
        }
        if (n >= 3 && at(2) == "galleries") {
            if (n == 3 && method == "POST") {
                auto body = Out::parse(req.body, nullptr, false);  // a name and this job, checked before
                // One above the highest number ever used, not the highest now present. With albums
                // 3 and 5 left and a last number of 7 the new album is 8, so a removed album's
                // number does not come back.
                std::int64_t id = studio.last_album_id + 1;
                for (const FakeAlbum& a : studio.albums) id = std::max(id, a.id + 1);
                studio.last_album_id = id;
                studio.albums.push_back(FakeAlbum{id, job->id, body["name"].get<std::string>(), false});
                return reply_json(res, 201, Out{{"resource_id", id}});
            }
            if (n == 3 && method == "GET") {
                std::vector<FakeAlbum> albums;
                for (const FakeAlbum& a : studio.albums)
                    if (a.job == job->id) albums.push_back(a);
                Out list = Out::array();
                for (const FakeAlbum& a : page_of(albums, req, studio)) list.push_back(album_json(a));
                return reply_json(res, 200, list);
            }
            auto album_id = number(at(3));
            // The job has to match too: an album asked for under another job is missing, even if
            // its number exists.
            auto album = std::find_if(studio.albums.begin(), studio.albums.end(), [&](const FakeAlbum& a) {
                return album_id && a.id == *album_id && a.job == job->id;
            });
            if (album == studio.albums.end()) return reply_missing(res);
            if (n == 4 && method == "GET") return reply_json(res, 200, album_json(*album));
            if (n == 5 && method == "GET" && at(4) == "photos") {
                // Positions into studio.photos in order of photo id, kept by the platform so that
                // paging through a large album does not sort it again for each page.
                const auto& places = fake.album_photos_by_id(album->id);
                const auto [from, to] = page_bounds(places.size(), req, studio);
                Out list = Out::array();
                for (std::size_t i = from; i < to; ++i) list.push_back(photo_json(studio.photos[places[i]]));
                // Counts the whole album, not this page, so a client can tell when it has seen
                // everything.
                res.set_header("X-Total-Count", std::to_string(places.size()));
                return reply_json(res, 200, list);
            }
        }
        return reply_missing(res);
    }
    if (n >= 1 && at(0) == "passwords") {
        if (n == 1 && method == "GET") {
            auto job = req.has_param("job_id") ? number(req.get_param_value("job_id")) : std::nullopt;
            // The job's codes by id (a code given twice in the order it was given).
            static const std::vector<const FakePassword*> none;
            const auto& rows = job ? fake.job_passwords(*job) : none;
            const auto [from, to] = page_bounds(rows.size(), req, studio);
            Out list = Out::array();
            for (std::size_t i = from; i < to; ++i) list.push_back(password_json(*rows[i], wants_code(req), false));
            return reply_json(res, 200, list);
        }
        auto id = number(at(1));
        const FakePassword* password = id ? fake.password_of(*id) : nullptr;
        if (password == nullptr) return reply_missing(res);
        if (n == 2 && method == "GET") return reply_json(res, 200, password_json(*password, wants_code(req), true));
        if (n == 3 && at(2) == "photos" && method == "GET") {
            // A password under which nothing was filed gives an empty list and a total of 0.
            const auto& filed = studio.filings[password->id];
            std::uint32_t limit = param(req, "limit", 100);
            Out list = Out::array();
            for (std::size_t i = 0; i < filed.size() && i < limit; ++i) list.push_back(Out{{"id", filed[i]}});
            // The count of all photos filed, which may exceed the number sent under the limit;
            // parse_password_photos reports the total in that case.
            res.set_header("X-Total-Count", std::to_string(filed.size()));
            return reply_json(res, 200, list);
        }
        if (n == 3 && at(2) == "photos" && method == "POST") {
            // One photo's id, checked before.
            std::vector<std::string> ids{Out::parse(req.body)[0]["photo_id"].get<std::string>()};
            // An unknown photo is answered 500 with this exact message, which parse_filing reads
            // as photos_not_found. Nothing has been filed at that point.
            for (const std::string& photo : ids)
                if (!fake.photo_place(photo)) return reply_json(res, 500, Out{{"message", "Photos not found"}});
            auto& filed = studio.filings[password->id];
            // Filing a photo a second time changes nothing and is answered like the first, so a
            // repeated request does no harm.
            for (const std::string& photo : ids)
                if (std::find(filed.begin(), filed.end(), photo) == filed.end()) filed.push_back(photo);
            // Names the password, not a new resource: parse_filing compares this number with the
            // password it asked about.
            return reply_json(res, 201, Out{{"resource_id", password->id}});
        }
        return reply_missing(res);
    }
    if (n >= 1 && at(0) == "photos" && method == "POST") {
        // The CRC-32 of the file, later listed as file_crc, from which a client can tell what was
        // really stored.
        auto crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(received.file_content.data()),
                                                    static_cast<uInt>(received.file_content.size())));
        if (n == 1) {
            auto field = [&](const char* key) {
                auto it = received.form.find(key);
                return it == received.form.end() ? std::string() : it->second;
            };
            auto album = number(field("gallery_id"));
            // An album removed in the meantime gives 404, which is what an upload meets after the
            // fault plan took its album away.
            if (!album || std::none_of(studio.albums.begin(), studio.albums.end(),
                                       [&](const FakeAlbum& a) { return a.id == *album; }))
                return reply_missing(res);
            ++minted;
            char id[40];
            // A well-formed lower-case UUID that ends in the counter as 12 hex digits: 26 gives
            // "...-00000000001a". Its 36 characters and the end mark fit the 40 bytes.
            std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012llx", static_cast<unsigned long long>(minted));
            auto order = number(field("order"));
            studio.photos.push_back(FakePhoto{id, *album, received.file_name, received.file_content.size(), crc,
                                              field("type"), static_cast<std::uint32_t>(order.value_or(0))});
            return reply_json(res, 201, Out{{"id", id}});
        }
        if (n == 3 && at(2) == "replace") {
            // A replace changes size and checksum in place. Id, album, name and position stay, so
            // the photo indexes need no update.
            const auto place = fake.photo_place(at(1));
            if (!place) return reply_missing(res);
            FakePhoto* photo = &studio.photos[*place];
            photo->size = received.file_content.size();
            photo->crc = crc;
            return reply_json(res, 200, Out{{"id", photo->id}});
        }
    }
    reply_missing(res);
}

FakePlatform::FakePlatform() : server_(std::make_unique<Server>()) {
    // A connection the fake hangs up on is written to afterwards: that must
    // fail, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Makes a handler for one method; the method is copied into it, because it outlives this call.
    auto route = [this](const std::string& method) {
        return [this, method](const httplib::Request& req, httplib::Response& res) {
            Handler::handle(*this, method, req, {}, res);
        };
    };
    server_->http.Get(".*", route("GET"));
    // A POST reads its body itself: a multipart body whole, with its content
    // type kept aside so that httplib's multipart reader leaves it alone, to
    // be split here in the order its parts came. A body that breaks off is
    // answered 400 and not recorded, as httplib answers it.
    server_->http.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
        if (req.method == "POST" && req.is_multipart_form_data()) {
            // The request is httplib's own, not a constant one.
            auto& headers = const_cast<httplib::Request&>(req).headers;
            auto type = headers.find("Content-Type");
            headers.emplace(multipart_type_header, type->second);
            headers.erase(type);
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server_->http.Post(".*",
                       [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read) {
                           // The request comes in const and without its body, so a copy is made to
                           // collect the pieces in.
                           httplib::Request whole = req;
                           const bool read_whole = read([&](const char* data, std::size_t size) {
                               whole.body.append(data, size);
                               return true;
                           });
                           if (!read_whole) {
                               res.status = 400;
                               return;
                           }
                           std::vector<httplib::MultipartFormData> parts;
                           if (whole.has_header(multipart_type_header)) {
                               // Puts the content type back under its own name, since
                               // is_multipart_form_data and the checks in handle() look for it
                               // there.
                               const std::string type = whole.get_header_value(multipart_type_header);
                               whole.headers.erase(multipart_type_header);
                               whole.headers.emplace("Content-Type", type);
                               // A body that does not split leaves `parts` empty, and body_problem
                               // then refuses the request as lacking its parts.
                               if (auto split = multipart_parts(type, whole.body)) {
                                   parts = std::move(*split);
                                   // The parts hold the content from here on; dropping the raw
                                   // body saves a second copy of each photo in the record.
                                   whole.body.clear();
                                   // `files` is keyed by name and does not tell the order across
                                   // names, so the parts are handed on beside it.
                                   for (const auto& part : parts) whole.files.emplace(part.name, part);
                               }
                           }
                           Handler::handle(*this, "POST", whole, parts, res);
                       });
    server_->http.Put(".*", route("PUT"));
    // More workers than any client keeps connections open: a kept-alive
    // connection holds its worker, and a new one would wait out its timeout.
    server_->http.new_task_queue = [] { return new httplib::ThreadPool(32); };
    // An answer's headers and body go out in separate writes: without this,
    // Nagle's wait for the client's delayed acknowledgement holds back every
    // answer by some 40 ms.
    server_->http.set_tcp_nodelay(true);
    // Bound before the thread starts, so the port is known here; port 0 style binding lets several
    // test programs run at once.
    port_ = server_->http.bind_to_any_port("127.0.0.1");
    server_->thread = std::thread([this] { server_->http.listen_after_bind(); });
    // Returns once the loop is running, so a test may send its first request as soon as it holds
    // the platform.
    if (!zev::spin_until([&] { return server_->http.is_running(); }))
        throw std::runtime_error("the loopback platform did not start");
}

// Stops and joins first. After that no handler can add a violation, so the list is read without
// the lock.
FakePlatform::~FakePlatform() {
    server_->http.stop();
    if (server_->thread.joinable()) server_->thread.join();
    // Fails the test for each violation left over; a test that breaks a rule on purpose has to
    // collect them with take_violations().
    for (const std::string& violation : violations_) ADD_FAILURE() << "the platform refused " << violation;
}

std::string FakePlatform::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
std::string FakePlatform::base() const { return origin() + "/v4"; }
std::string FakePlatform::token_url() const { return origin() + "/oauth/access_token"; }

// A copy made under the lock, so a test can look at it while requests go on; later changes do not
// show in it.
FakeStudio FakePlatform::studio() const {
    std::lock_guard lock(mutex_);
    return studio_;
}

void FakePlatform::script(Scripted answer) {
    std::lock_guard lock(mutex_);
    // Added at the end, so an earlier script with the same prefix is used up before this one
    // starts.
    scripts_.push_back(std::move(answer));
}

void FakePlatform::answer_status(std::uint16_t status, int times, std::string prefix) {
    script(Scripted{std::move(prefix), status, R"({"message":"scripted"})", {}, {}, times});
}

void FakePlatform::answer_rate_limited(std::string retry_after, int times, std::string prefix) {
    script(Scripted{
        std::move(prefix), 429, R"({"message":"slow down"})", {{"Retry-After", std::move(retry_after)}}, {}, times});
}

// A success status over broken text. Unlike the garbage fault it is labelled as JSON, so only
// reading the body reveals it.
void FakePlatform::answer_garbage(int times, std::string prefix) {
    script(Scripted{std::move(prefix), 200, "<html>not json", {}, {}, times});
}

void FakePlatform::answer_slowly(std::chrono::milliseconds delay, int times, std::string prefix) {
    script(Scripted{std::move(prefix), 200, "[]", {}, delay, times});
}

void FakePlatform::answer_token_error(std::uint16_t status, std::string error, int times) {
    // Bound to POST on the token endpoint. The error stands under "error", as in the answers of
    // token().
    script(Scripted{"/oauth/access_token", status, Out{{"error", error}}.dump(), {}, {}, times, {}, "POST"});
}

void FakePlatform::answer_redirect(std::string location, int times, std::string prefix) {
    script(Scripted{std::move(prefix), 302, "", {{"Location", std::move(location)}}, {}, times});
}

void FakePlatform::hang_up(int times, std::string prefix, std::string method, bool acted) {
    // `acted` becomes the script's pass flag: with true the studio carries the request out before
    // the connection closes, with false nothing happens. Status 0 is a filler that is not sent.
    script(Scripted{std::move(prefix), 0, "", {}, {}, times, {}, std::move(method), acted, true});
}

std::vector<std::string> FakePlatform::take_violations() {
    std::lock_guard lock(mutex_);
    // Leaves an empty list behind, so violations a test has taken no longer fail it in the
    // destructor.
    return std::exchange(violations_, {});
}

void FakePlatform::inject_faults(FaultPlan plan) {
    std::lock_guard lock(mutex_);
    // A plan that would do nothing takes the faults away. A `stored` callback alone is reason
    // enough to keep a plan, even with no faults to play.
    if (plan.per_mille <= 0 && plan.remove_album_after == 0 && !plan.stored) {
        faults_.reset();
        return;
    }
    // A new object, so the counters start from zero and faults wait for the next photo upload
    // again.
    faults_ = std::make_shared<Faults>();
    faults_->rng.seed(plan.seed);
    faults_->plan = std::move(plan);
}

std::map<Fault, std::size_t> FakePlatform::faults_played() const {
    std::lock_guard lock(mutex_);
    return faults_ ? faults_->played : std::map<Fault, std::size_t>{};
}

// Under the lock.
std::optional<Fault> FakePlatform::fault_for(const std::string& method, const std::string& path,
                                             const std::string& photo) {
    if (!faults_) return std::nullopt;
    // Set before the test below, so the first upload can itself meet a fault. Requests before it
    // go through unharmed.
    if (method == "POST" && path == "/v4/photos") faults_->uploading = true;
    if (!faults_->uploading || path == "/oauth/access_token") return std::nullopt;
    // The draw is 0 to 999, so a per_mille of 50 faults about 50 requests in 1000.
    if (static_cast<int>(faults_->random() % 1000) >= faults_->plan.per_mille) return std::nullopt;
    // The order takes part in what a seed plays: moving an entry changes the run that a known seed
    // repeats.
    constexpr Fault kinds[] = {Fault::drop,  Fault::rate_limited, Fault::server_error,
                               Fault::stall, Fault::garbage,      Fault::lost_answer};
    Fault fault = kinds[faults_->random() % std::size(kinds)];
    // A garbage answer to any other request is read as the platform refusing
    // it, which stops the job for good: garbage is played on photo sends only.
    if (fault == Fault::garbage && !(method == "POST" && path == "/v4/photos")) fault = Fault::server_error;
    // Losses are counted by the photo's bytes, so repeats of one photo add up. With
    // losses_per_photo at 2 the third losing fault on the same bytes turns into a rate limit; that
    // keeps a client with a fixed number of retries from losing one photo for good by chance.
    if (!photo.empty() && fault != Fault::rate_limited && faults_->plan.losses_per_photo != 0 &&
        ++faults_->losses[std::hash<std::string>{}(photo)] > faults_->plan.losses_per_photo)
        fault = Fault::rate_limited;
    // Counted after the swaps above, so faults_played() shows what was really played.
    ++faults_->played[fault];
    return fault;
}

// Under the lock, after a photo was stored: counts it, removes its album
// when the plan says so, and answers what to tell outside the lock.
std::function<void(std::size_t)> FakePlatform::after_store(std::size_t& count) {
    if (!faults_) return {};
    // Hands the count back through the reference, because the caller makes the callback later,
    // when other uploads may have raised the counter.
    count = ++faults_->stores;
    // From this photo on, and once only. With a value of 3 the third stored photo goes together
    // with its album, although its upload is answered as a success.
    if (faults_->plan.remove_album_after != 0 && count >= faults_->plan.remove_album_after && !faults_->album_removed) {
        faults_->album_removed = true;
        remove_album_locked(studio_.photos.back().album);
    }
    return faults_->plan.stored;
}

// Adds only photos that came since the last call, so each is indexed once. This rests on photos
// being appended; code that removes some must call forget_photo_index, because a removal followed
// by as many uploads would not show in the size.
void FakePlatform::index_photos() {
    if (indexed_photos_ > studio_.photos.size()) forget_photo_index();
    for (; indexed_photos_ < studio_.photos.size(); ++indexed_photos_) {
        const FakePhoto& photo = studio_.photos[indexed_photos_];
        photos_by_album_[photo.album].push_back(indexed_photos_);
        // emplace keeps the first place if an id occurs twice.
        photo_places_.emplace(photo.id, indexed_photos_);
    }
}

const std::vector<std::size_t>& FakePlatform::album_photo_places(std::int64_t album) {
    index_photos();
    // An album without photos gets an empty entry, so the reference is good for it as well.
    return photos_by_album_[album];
}

std::optional<std::size_t> FakePlatform::photo_place(const std::string& id) {
    index_photos();
    const auto found = photo_places_.find(id);
    if (found == photo_places_.end()) return std::nullopt;
    return found->second;
}

const std::vector<std::size_t>& FakePlatform::album_photos_by_id(std::int64_t album) {
    // Brings the index up to date first, so the sizes compared below are current.
    const std::vector<std::size_t>& places = album_photo_places(album);
    std::vector<std::size_t>& sorted = albums_by_id_[album];
    // Comparing sizes is enough while photos are only added, since a replace keeps the id and thus
    // the order.
    if (sorted.size() != places.size()) {
        sorted = places;
        std::sort(sorted.begin(), sorted.end(), [this](std::size_t a, std::size_t b) {
            const std::string& x = studio_.photos[a].id;
            const std::string& y = studio_.photos[b].id;
            // Equal ids fall back to their position, so the order is the same each time and pages
            // do not overlap.
            return x != y ? x < y : a < b;
        });
    }
    return sorted;
}

// Finds a password through an index built on first use. The answer points into studio_.passwords,
// so it holds until that list changes; whoever changes it must call forget_password_index. Of an
// id given twice the first is found.
const FakePassword* FakePlatform::password_of(std::int64_t id) {
    if (!password_places_) {
        password_places_.emplace();
        for (std::size_t i = 0; i < studio_.passwords.size(); ++i)
            password_places_->emplace(studio_.passwords[i].id, i);
    }
    const auto found = password_places_->find(id);
    return found == password_places_->end() ? nullptr : &studio_.passwords[found->second];
}

// The rows are pointers into studio_.passwords, grouped by job and sorted by id once. They fall
// under the same rule as password_of: a change to the list needs forget_password_index.
const std::vector<const FakePassword*>& FakePlatform::job_passwords(std::int64_t job) {
    if (!passwords_by_job_) {
        passwords_by_job_.emplace();
        for (const FakePassword& p : studio_.passwords) (*passwords_by_job_)[p.job].push_back(&p);
        // An id given twice keeps the order it was given in.
        for (auto& [_, rows] : *passwords_by_job_)
            std::stable_sort(rows.begin(), rows.end(),
                             [](const FakePassword* a, const FakePassword* b) { return a->id < b->id; });
    }
    // A job without passwords gets an empty list.
    return (*passwords_by_job_)[job];
}

// Expects the lock to be held: after_store calls it in the middle of a request, remove_album takes
// the lock first.
void FakePlatform::remove_album_locked(std::int64_t album) {
    // The index holds positions, and these shift when photos are erased.
    forget_photo_index();
    // The ids are gathered before the erase, because the bodies and filings know photos by id and
    // not by album.
    std::set<std::string> gone;
    for (const FakePhoto& p : studio_.photos)
        if (p.album == album) gone.insert(p.id);
    std::erase_if(studio_.photos, [&](const FakePhoto& p) { return gone.contains(p.id); });
    for (const std::string& id : gone) studio_.bodies.erase(id);
    for (auto& [password, filed] : studio_.filings)
        std::erase_if(filed, [&](const std::string& id) { return gone.contains(id); });
    // Remembers the number of an album that was placed in the studio by hand and may lie above the
    // last one given out; the next creation then does not use it again.
    studio_.last_album_id = std::max(studio_.last_album_id, album);
    std::erase_if(studio_.albums, [&](const FakeAlbum& a) { return a.id == album; });
}

void FakePlatform::remove_album(std::int64_t album) {
    std::lock_guard lock(mutex_);
    remove_album_locked(album);
}

void FakePlatform::remove_code(std::int64_t password) {
    std::lock_guard lock(mutex_);
    std::erase_if(studio_.passwords, [&](const FakePassword& p) { return p.id == password; });
    studio_.filings.erase(password);
    // Erasing moves the passwords behind it, so the stored positions and pointers would lead to
    // the wrong rows.
    forget_password_index();
}

std::vector<Received> FakePlatform::requests() const {
    std::lock_guard lock(mutex_);
    return received_;
}

std::size_t FakePlatform::request_count() const {
    std::lock_guard lock(mutex_);
    return received_.size();
}

void FakePlatform::forget_requests() {
    std::lock_guard lock(mutex_);
    received_.clear();
}

// The local date that many days from now, as "YYYY-MM-DD"; -1 is yesterday. Its 10 characters and
// the end mark fit the buffer.
std::string local_day(int days) {
    const std::time_t t = std::time(nullptr) + static_cast<std::time_t>(days) * 86400;
    std::tm tm{};
    ::localtime_r(&t, &tm);
    char buffer[16];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &tm);
    return buffer;
}

}  // namespace zev::provider::testing
