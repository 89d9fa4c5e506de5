#include <fmt/format.h>

#include <botan/mem_ops.h>
#include <botan/secmem.h>

#include "core/json/holding.hpp"
#include "desktop/src/scan/thumbs_scheme.hpp"
#include "desktop/src/shell/gtk_app.hpp"

namespace zev::shell {
namespace {

void finish(WebKitURISchemeRequest* request, guint status, const char* content_type, std::vector<std::uint8_t> bytes,
            const std::vector<std::pair<std::string, std::string>>& headers) {
    const auto size = static_cast<gint64>(bytes.size());
    auto* data = g_bytes_new(bytes.data(), bytes.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
    g_bytes_unref(data);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    webkit_uri_scheme_response_set_status(response, status, nullptr);
    webkit_uri_scheme_response_set_content_type(response, content_type);
    SoupMessageHeaders* sent = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : headers) soup_message_headers_append(sent, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, sent);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

// The request's body. A sign-in's body carries the password, so every buffer
// it passes through here is wiped before it is freed (the wiping allocator's
// buffers, as they grow and when they go).
Botan::secure_vector<std::uint8_t> read_body(WebKitURISchemeRequest* request) {
    Botan::secure_vector<std::uint8_t> body;
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    if (!stream) return body;
    std::uint8_t chunk[16384];
    for (;;) {
        const gssize n = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr);
        if (n <= 0) break;
        body.insert(body.end(), chunk, chunk + n);
    }
    Botan::secure_scrub_memory(chunk, sizeof chunk);
    g_object_unref(stream);
    return body;
}

// A page as the back end reaches it: callbacks run in its webview, on the
// main thread, as long as the webview lives.
class WebviewPage final : public ipc::Page {
public:
    explicit WebviewPage(WebKitWebView* view) { g_weak_ref_init(&view_, view); }
    ~WebviewPage() override { g_weak_ref_clear(&view_); }
    void run_callback(std::uint32_t callback, std::string json_argument) override;

private:
    GWeakRef view_;
};

void run_callback_in(WebKitWebView* view, std::uint32_t callback, const std::string& json_argument) {
    const std::string script = "window.__ZEV_IPC__ && window.__ZEV_IPC__.runCallback(" + std::to_string(callback) +
                               ", " + json_argument + ");";
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

void WebviewPage::run_callback(std::uint32_t callback, std::string json_argument) {
    // The weak reference is taken again on the main thread, where the
    // webview may already be gone.
    auto* holder = new GWeakRef;
    GObject* strong = static_cast<GObject*>(g_weak_ref_get(&view_));
    g_weak_ref_init(holder, strong);
    if (strong) g_object_unref(strong);
    on_main([holder, callback, json = std::move(json_argument)] {
        if (auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(holder))) {
            run_callback_in(view, callback, json);
            g_object_unref(view);
        }
        g_weak_ref_clear(holder);
        delete holder;
    });
}
}  // namespace

void GtkApp::serve_app(WebKitURISchemeRequest* request) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto served = assets_.serve(path ? path : "/");
    if (!served) {
        finish(request, 404, "text/plain", {}, {});
        return;
    }
    std::vector<std::pair<std::string, std::string>> headers;
    if (served->policy) headers.emplace_back("Content-Security-Policy", *served->policy);
    finish(request, 200, served->media_type.c_str(), std::move(served->bytes), headers);
}

void GtkApp::serve_ipc(WebKitURISchemeRequest* request) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    char* decoded = g_uri_unescape_string(raw_path ? raw_path : "", nullptr);
    std::string command = decoded ? decoded : "";
    g_free(decoded);
    if (command.starts_with('/')) command.erase(0, 1);

    const auto body = read_body(request);
    const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
    // A sign-in's password moves with the tree to the command's body, which takes it out and wipes it there.
    auto parsed = json::parse_holding_secrets(text.empty() ? std::string_view("{}") : text);
    ipc::Payload payload =
        parsed ? ipc::Payload(std::move(*parsed)) : ipc::Payload(ipc::Bytes(body.begin(), body.end()));

    g_object_ref(request);
    auto reply = [request](ipc::Answer answer) {
        on_main([request, answer = std::move(answer)] {
            std::vector<std::uint8_t> bytes(answer.json.begin(), answer.json.end());
            finish(request, answer.ok ? 200 : 400, "application/json", std::move(bytes),
                   {{"Access-Control-Allow-Origin", std::string(app_origin)}});
            g_object_unref(request);
        });
    };
    const std::string label = view ? label_of(view) : "";
    // Only the application's own pages reach the back end: a webview that
    // has navigated anywhere else is refused every call.
    const char* page_uri = view ? webkit_web_view_get_uri(view) : nullptr;
    if (!page_uri || !std::string_view(page_uri).starts_with(std::string(app_origin) + "/")) {
        reply(ipc::Answer::refusal(fmt::format("{} not allowed from {}", command, page_uri ? page_uri : "this page")));
        return;
    }
    if (hub_.is_shell_command(command)) {
        const auto* object = std::get_if<json::Value>(&payload);
        static const json::Value empty = json::Value::object({});
        reply(hub_.call(command, object ? *object : empty, view ? id_of(view) : 0, label));
        return;
    }
    ipc::invoke(handler_, ipc::Call{std::move(command), std::move(payload), label,
                                    view ? std::make_shared<WebviewPage>(view) : nullptr, std::move(reply)});
}

void GtkApp::serve_thumb(WebKitURISchemeRequest* request) {
    // Answered on the worker pool, where the image files are read. The scan
    // subsystem registers what the answer needs; until it has, every request
    // gets the scheme's default answer.
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    auto host = state_->find<scan::thumbs::SchemeHost>();
    g_object_ref(request);
    runtime_.post([request, host, label = view ? label_of(view) : std::string(), uri = std::string(uri ? uri : "")] {
        auto response = host ? scan::thumbs::answer(label, uri, *host) : scan::thumbs::Response{};
        on_main([request, response = std::move(response)]() mutable {
            std::string type = "application/octet-stream";
            std::vector<std::pair<std::string, std::string>> headers;
            for (auto& [name, value] : response.headers) {
                if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
                    type = value;
                else
                    headers.emplace_back(name, value);
            }
            finish(request, response.status, type.c_str(), std::move(response.body), headers);
            g_object_unref(request);
        });
    });
}

void GtkApp::deliver_event(const std::string& name, const std::string& payload) {
    on_main([this, name, payload] {
        for (const auto& d : hub_.deliveries(name, payload)) {
            auto it = webviews_.find(d.webview);
            if (it != webviews_.end()) run_callback_in(it->second, d.callback, d.record);
        }
    });
}

}  // namespace zev::shell
