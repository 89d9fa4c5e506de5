#include "net/transport.hpp"

#include <curl/curl.h>
#include <malloc.h>
#include <openssl/ssl.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace zev::net {

struct Transport::Client {
    std::string user_agent;
    std::string trusted_pem;  // empty: the system's trust store
    long total_ms = 0;
    std::size_t reply_max = 0;
    bool http11_only = false;
    std::mutex mutex;
    std::vector<CURL*> idle;  // each keeps the connections it opened, for reuse

    ~Client() {
        for (CURL* handle : idle) curl_easy_cleanup(handle);
    }
    CURL* take() {
        {
            std::lock_guard lock(mutex);
            if (!idle.empty()) {
                CURL* handle = idle.back();
                idle.pop_back();
                curl_easy_reset(handle);
                return handle;
            }
        }
        return curl_easy_init();
    }
    void give_back(CURL* handle) {
        std::lock_guard lock(mutex);
        idle.push_back(handle);
    }
};

namespace {

// libcurl's own buffers hold what a request carries (a grant's form with
// its password, in the buffer a request is built in) and what a reply
// brought: each is overwritten with zeros before it is freed.
void wipe_block(void* block) {
    if (block) explicit_bzero(block, malloc_usable_size(block));
}

void wiping_free(void* block) {
    wipe_block(block);
    std::free(block);
}

void* wiping_realloc(void* block, std::size_t size) {
    if (!block) return std::malloc(size);
    if (size == 0) size = 1;
    void* moved = std::malloc(size);
    if (!moved) return nullptr;
    std::memcpy(moved, block, std::min(size, malloc_usable_size(block)));
    wiping_free(block);
    return moved;
}

}  // namespace

void http_library_init() {
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init_mem(CURL_GLOBAL_DEFAULT, std::malloc, wiping_free, wiping_realloc, ::strdup, std::calloc);
    });
}

namespace {

bool visible_or_tab(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte == '\t' || (byte >= 0x20 && byte <= 0x7E);
    });
}

bool header_name_ok(std::string_view name) {
    if (name.empty()) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte > 0x20 && byte < 0x7F && c != ':';
    });
}

bool header_value_ok(std::string_view value) {
    return std::none_of(value.begin(), value.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Plain http only to this machine; https anywhere.
bool url_allowed(std::string_view url) {
    CURLU* parsed = curl_url();
    if (!parsed) return false;
    std::string text(url);
    bool allowed = false;
    if (curl_url_set(parsed, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        if (curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
            std::string s = ascii_lower(scheme);
            std::string h = ascii_lower(host);
            allowed = s == "https" || (s == "http" && (h == "127.0.0.1" || h == "localhost" || h == "[::1]"));
        }
        curl_free(scheme);
        curl_free(host);
    }
    curl_url_cleanup(parsed);
    return allowed;
}

struct Exchange {
    bool formed = false;
    bool too_large = false;  // the body ran past the reply limit
    CURLcode code = CURLE_OK;
    std::uint16_t status = 0;
    provider::HeaderPairs headers;
    std::string body;
};

// The charset a Content-Type value declares, lower case, quotes taken off;
// none when it declares none.
std::optional<std::string> declared_charset(std::string_view content_type) {
    std::size_t at = content_type.find(';');
    while (at != std::string_view::npos) {
        std::string_view rest = content_type.substr(at + 1);
        const std::size_t end = rest.find(';');
        std::string_view parameter = rest.substr(0, end);
        at = end == std::string_view::npos ? end : at + 1 + end;
        while (!parameter.empty() && (parameter.front() == ' ' || parameter.front() == '\t'))
            parameter.remove_prefix(1);
        while (!parameter.empty() && (parameter.back() == ' ' || parameter.back() == '\t')) parameter.remove_suffix(1);
        const std::size_t equals = parameter.find('=');
        if (equals == std::string_view::npos || ascii_lower(parameter.substr(0, equals)) != "charset") continue;
        std::string_view value = parameter.substr(equals + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        return ascii_lower(value);
    }
    return std::nullopt;
}

// The body as UTF-8 text, decoded from the charset its reply declares
// (UTF-8 when it declares none, passed on as it came); none when the charset
// is one this client does not know or the bytes are not text in it.
std::optional<std::string> converted(const std::string& charset, const std::string& body) {
    // An empty name would open the machine's default converter.
    if (charset.empty() || body.size() > INT_MAX / 4) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(charset.c_str(), &status);
    if (U_FAILURE(status)) return std::nullopt;
    ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    // Each byte of a legacy charset becomes at most 3 bytes of UTF-8; wider
    // ones grow less.
    std::string text(body.size() * 3 + 1, '\0');
    const int32_t length = ucnv_toAlgorithmic(UCNV_UTF8, converter, text.data(), static_cast<int32_t>(text.size()),
                                              body.data(), static_cast<int32_t>(body.size()), &status);
    ucnv_close(converter);
    if (U_FAILURE(status)) {
        explicit_bzero(text.data(), text.size());
        return std::nullopt;
    }
    text.resize(static_cast<std::size_t>(length));
    return text;
}

std::optional<std::string> body_text(const provider::HeaderPairs& headers, std::string body) {
    auto type =
        std::find_if(headers.begin(), headers.end(), [](const auto& pair) { return pair.first == "content-type"; });
    if (type == headers.end()) return body;
    const auto charset = declared_charset(type->second);
    if (!charset || *charset == "utf-8" || *charset == "utf8") return body;
    std::optional<std::string> text = converted(*charset, body);
    // The body may be a grant's, or a refusal repeating the form it refuses.
    explicit_bzero(body.data(), body.capacity());
    return text;
}

// Where a reply's body goes: read whole up to `max`, or streamed into a
// download up to `max`.
struct Sink {
    provider::HeaderPairs headers;
    std::string body;
    std::uint64_t max = 0;
    bool too_large = false;
    CURL* handle = nullptr;
    DownloadSink* into = nullptr;
    std::uint64_t taken = 0;
    // The body may carry a secret (a grant's, or a refusal repeating the
    // form it refuses): each buffer it outgrows is wiped before it is freed.
    bool wiped = false;
};

// Appends to a body whose outgrown buffers are wiped.
void append_wiping(std::string& body, const char* data, std::size_t length) {
    if (body.size() + length > body.capacity()) {
        std::string larger;
        larger.reserve(std::max(body.capacity() * 2, body.size() + length));
        larger.append(body);
        explicit_bzero(body.data(), body.capacity());
        body.swap(larger);
    }
    body.append(data, length);
}

// Taking fewer bytes than offered ends the exchange with a write error.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t length = size * count;
    const std::uint64_t held = sink->into ? sink->taken : sink->body.size();
    if (sink->into) {
        // A download is written only from a 2xx answer; an error's body is
        // not read at all.
        long status = 0;
        curl_easy_getinfo(sink->handle, CURLINFO_RESPONSE_CODE, &status);
        if (status < 200 || status > 299) return 0;
    }
    if (length > sink->max - held) {
        sink->too_large = true;
        return 0;
    }
    if (!sink->into) {
        if (sink->wiped) {
            append_wiping(sink->body, data, length);
        } else {
            sink->body.append(data, length);
        }
        return length;
    }
    curl_off_t stated = -1;
    curl_easy_getinfo(sink->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &stated);
    std::optional<std::uint64_t> total;
    if (stated >= 0) total = static_cast<std::uint64_t>(stated);
    if (!sink->into->take(std::string_view(data, length), total)) return 0;
    sink->taken += length;
    return length;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        sink->headers.clear();  // a new reply head (after a 1xx)
        return size * count;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return size * count;
    std::string_view name = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (!visible_or_tab(value)) return size * count;
    sink->headers.emplace_back(ascii_lower(name), std::string(value));
    return size * count;
}

struct Upload {
    StreamedBody* body = nullptr;
    bool failed = false;
};

std::size_t on_read(char* into, std::size_t size, std::size_t count, void* user) {
    auto* upload = static_cast<Upload*>(user);
    auto read = upload->body->read(std::span<char>(into, size * count));
    if (!read) {
        upload->failed = true;
        return CURL_READFUNC_ABORT;
    }
    return *read;
}

// Called before each time the request goes out on a connection. libcurl on
// its own sends a request again, on a new connection, when a reused one dies
// before any byte of the answer came; by then the server may have acted on
// it. The second start is refused: the exchange fails instead, and the
// caller decides whether to send it again.
int on_request_start(void* user, char*, char*, int, int) {
    auto* starts = static_cast<int*>(user);
    return ++*starts > 1 ? CURL_PREREQFUNC_ABORT : CURL_PREREQFUNC_OK;
}

// OpenSSL keeps what it deciphered in its read buffer and frees that buffer
// as it is; told to, it overwrites the text once it has been handed on, and
// the buffer before it is freed.
CURLcode cleanse_plaintext(CURL*, void* ssl_ctx, void*) {
    SSL_CTX_set_options(static_cast<SSL_CTX*>(ssl_ctx), SSL_OP_CLEANSE_PLAINTEXT);
    return CURLE_OK;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* stop = static_cast<const std::function<bool()>*>(user);
    return (*stop && (*stop)()) ? 1 : 0;
}

struct Request {
    std::string_view method;
    std::string_view url;
    const provider::HeaderPairs* headers = nullptr;
    std::optional<std::string_view> body;
    StreamedBody* stream = nullptr;
    const std::function<bool()>* stop = nullptr;
    bool fresh = false;
    DownloadSink* into = nullptr;
    std::uint64_t max = 0;  // a download's limit
};

Exchange run(Transport::Client& client, const Request& request) {
    Exchange out;
    if (!url_allowed(request.url)) return out;
    for (const auto& [name, value] : *request.headers)
        if (!header_name_ok(name) || !header_value_ok(value)) return out;
    std::string content_type;
    if (request.stream) {
        content_type = request.stream->content_type();
        bool control = std::any_of(content_type.begin(), content_type.end(), [](char c) {
            auto byte = static_cast<unsigned char>(c);
            return (byte < 0x20 && byte != '\t') || byte == 0x7F;
        });
        if (control) return out;
    }

    // A single-shot request gets a handle of its own with no pooled
    // connections, so nothing can be resent on a reused connection.
    CURL* handle = request.fresh ? curl_easy_init() : client.take();
    if (!handle) return out;
    curl_slist* list = nullptr;
    bool has_content_type = false;
    for (const auto& [name, value] : *request.headers) {
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        list = curl_slist_append(list, line.c_str());
        if (ascii_lower(name) == "content-type") has_content_type = true;
    }
    if (request.stream) {
        list = curl_slist_append(list, ("Content-Type: " + content_type).c_str());
    } else if (!has_content_type && request.method != "GET") {
        list = curl_slist_append(list, "Content-Type:");  // no form type of curl's own
    }
    list = curl_slist_append(list, "Expect:");

    std::string url(request.url);
    std::string method(request.method);
    Sink sink;
    sink.max = request.into ? request.max : client.reply_max;
    sink.handle = handle;
    sink.into = request.into;
    sink.wiped = request.fresh;
    Upload upload{request.stream, false};
    int starts = 0;
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, on_request_start);
    curl_easy_setopt(handle, CURLOPT_PREREQDATA, &starts);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, client.user_agent.c_str());
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, client.total_ms);
    // A single-shot request is a token grant, a password or a refresh token
    // in its body, on a connection that carries nothing else: it goes out as
    // HTTP/1.1, whose buffers are libcurl's own and wiped. HTTP/2's library
    // copies a body into frame buffers of its own and frees them unwiped.
    const bool http11 = client.http11_only || request.fresh;
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, http11 ? CURL_HTTP_VERSION_1_1 : CURL_HTTP_VERSION_2TLS);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &sink);
    if (request.fresh) {
        curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
        // A grant's answer carries the new tokens.
        curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, cleanse_plaintext);
    }
    curl_blob trusted{};
    if (!client.trusted_pem.empty()) {
        trusted.data = client.trusted_pem.data();
        trusted.len = client.trusted_pem.size();
        trusted.flags = CURL_BLOB_NOCOPY;  // the client outlives the exchange
        curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &trusted);
        curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
    }
    if (request.into) {
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, 30'000L);
        // A stalled download ends after a minute below 1 byte a second; one
        // that keeps dripping bytes ends at the client's whole time.
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, 60L);
    }
    if (request.stop && *request.stop) {
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, request.stop);
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    }
    if (request.stream) {
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.stream->length()));
        curl_easy_setopt(handle, CURLOPT_READFUNCTION, on_read);
        curl_easy_setopt(handle, CURLOPT_READDATA, &upload);
    } else if (request.body) {
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        // Its length is the size given just above, so it needs no terminator.
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS,
                         request.body->data());  // NOLINT(bugprone-suspicious-stringview-data-usage)
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method == "GET") {
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, "");
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    out.formed = true;
    out.code = curl_easy_perform(handle);
    out.too_large = sink.too_large;
    if (out.code == CURLE_OK && !upload.failed) {
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        out.status = static_cast<std::uint16_t>(std::clamp(status, 0L, 65535L));
        out.headers = std::move(sink.headers);
        // A download's bytes went to its sink as they came. A body that is
        // not text in the charset its reply declares is left empty: only the
        // body is lost, the status and headers stand.
        if (!request.into) {
            if (auto text = body_text(out.headers, std::move(sink.body))) out.body = std::move(*text);
        }
    } else if (out.code == CURLE_OK) {
        out.code = CURLE_ABORTED_BY_CALLBACK;
    }
    curl_slist_free_all(list);
    if (request.fresh) {
        // A body left behind: a failed exchange's, or one not text in its charset.
        explicit_bzero(sink.body.data(), sink.body.capacity());
        curl_easy_cleanup(handle);
    } else {
        client.give_back(handle);
    }
    return out;
}

// The request surely never left: no connection, or nothing formed.
bool never_sent(CURLcode code) {
    switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
            return true;
        default:
            return false;
    }
}

provider::ProviderReply reply_of(Exchange exchange) {
    if (!exchange.formed || exchange.code != CURLE_OK) return provider::ProviderReply{};
    return provider::ProviderReply{exchange.status, std::move(exchange.headers), std::move(exchange.body)};
}

std::shared_ptr<Transport::Client> make_client(const std::string& user_agent, const std::string& trusted_pem,
                                               std::chrono::milliseconds total, std::size_t reply_max,
                                               bool http11_only) {
    auto client = std::make_shared<Transport::Client>();
    client->user_agent = user_agent;
    client->trusted_pem = trusted_pem;
    client->total_ms = static_cast<long>(total.count());
    client->reply_max = reply_max;
    client->http11_only = http11_only;
    CURL* first = curl_easy_init();
    if (!first) return nullptr;
    client->idle.push_back(first);
    return client;
}

}  // namespace

std::string message(ExchangeFault fault) {
    if (fault == ExchangeFault::too_large)
        return "the server's reply ran past the size this client accepts and was cut off";
    return "the request had no answer";
}

std::expected<Transport, std::string> Transport::make(std::string user_agent, TransportLimits limits,
                                                      std::string trusted_pem) {
    http_library_init();
    const std::string failure = "zev-desktop could not build its network client: ";
    auto short_client = make_client(user_agent, trusted_pem, limits.short_total, limits.reply_max, false);
    if (!short_client) return std::unexpected(failure + "the short client could not be made");
    auto upload_client = make_client(user_agent, trusted_pem, limits.upload_total, limits.reply_max, true);
    if (!upload_client) return std::unexpected(failure + "the upload client could not be made");
    return Transport(std::move(short_client), std::move(upload_client));
}

std::expected<Answer, ExchangeFault> Transport::perform(bool get, std::string_view url,
                                                        const provider::HeaderPairs& headers,
                                                        std::string_view body) const {
    Request request{get ? "GET" : "POST", url, &headers, body, nullptr, nullptr, false};
    if (get && body.empty()) request.body.reset();
    Exchange exchange = run(*short_, request);
    if (exchange.too_large) return std::unexpected(ExchangeFault::too_large);
    if (!exchange.formed || exchange.code != CURLE_OK) return std::unexpected(ExchangeFault::failed);
    if (exchange.status >= 300 && exchange.status <= 399) return std::unexpected(ExchangeFault::failed);
    return Answer{exchange.status, std::move(exchange.body)};
}

std::expected<Answer, SendFailure> Transport::send_once(bool get, std::string_view url,
                                                        const provider::HeaderPairs& headers,
                                                        std::string_view body) const {
    Request request{get ? "GET" : "POST", url, &headers, body, nullptr, nullptr, true};
    if (get && body.empty()) request.body.reset();
    Exchange exchange = run(*short_, request);
    if (!exchange.formed) return std::unexpected(SendFailure::never_sent);
    // A reply cut off at the limit was a reply: the request reached the server.
    if (exchange.too_large) return std::unexpected(SendFailure::outcome_unknown);
    if (exchange.code != CURLE_OK) {
        if (exchange.code == CURLE_OPERATION_TIMEDOUT) return std::unexpected(SendFailure::outcome_unknown);
        return std::unexpected(never_sent(exchange.code) ? SendFailure::never_sent : SendFailure::outcome_unknown);
    }
    // A redirect is not followed, and says nothing of whether the request
    // was acted on: it counts as a request that may have reached the server.
    if (exchange.status >= 300 && exchange.status <= 399) return std::unexpected(SendFailure::outcome_unknown);
    return Answer{exchange.status, std::move(exchange.body)};
}

provider::ProviderReply Transport::fetch(const provider::ProviderRequest& request) const {
    Request r{to_string(request.method), request.url, &request.headers, std::nullopt, nullptr, nullptr, false};
    if (request.body) r.body = *request.body;
    return reply_of(run(*short_, r));
}

std::expected<void, ExchangeFault> Transport::download(std::string_view url, const provider::HeaderPairs& headers,
                                                       std::uint64_t max, DownloadSink& into) const {
    Request request{"GET", url, &headers, std::nullopt, nullptr, nullptr, false, &into, max};
    Exchange exchange = run(*upload_, request);
    if (exchange.too_large) return std::unexpected(ExchangeFault::too_large);
    if (!exchange.formed || exchange.code != CURLE_OK || exchange.status < 200 || exchange.status > 299)
        return std::unexpected(ExchangeFault::failed);
    return {};
}

provider::ProviderReply Transport::post(std::string_view url, const provider::HeaderPairs& headers, StreamedBody& body,
                                        const std::function<bool()>& stop) const {
    Request request{"POST", url, &headers, std::nullopt, &body, &stop, false};
    return reply_of(run(*upload_, request));
}

namespace {

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

bool tls_handshake(std::string_view host, std::uint16_t port, std::string_view address, std::string_view trusted_pem,
                   std::chrono::milliseconds within) {
    http_library_init();
    std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle) return false;
    const bool literal = host.find(':') != std::string_view::npos;
    const std::string name(host);
    const std::string url = "https://" + (literal ? "[" + name + "]" : name) + ":" + std::to_string(port) + "/";
    std::unique_ptr<curl_slist, ListDeleter> pinned;
    if (!literal) {
        const std::string entry = name + ":" + std::to_string(port) + ":" + std::string(address);
        pinned.reset(curl_slist_append(nullptr, entry.c_str()));
        if (!pinned) return false;
    }
    const long ms = static_cast<long>(within.count());
    CURL* h = handle.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, ms);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, ms);
    if (pinned) curl_easy_setopt(h, CURLOPT_RESOLVE, pinned.get());
    curl_blob blob{};
    if (!trusted_pem.empty()) {
        blob.data = const_cast<char*>(trusted_pem.data());
        blob.len = trusted_pem.size();
        blob.flags = CURL_BLOB_COPY;
        if (curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob) != CURLE_OK) return false;
        curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    }
    // Answered: the handle closes the connection at once, with no request.
    return curl_easy_perform(h) == CURLE_OK;
}

}  // namespace zev::net
