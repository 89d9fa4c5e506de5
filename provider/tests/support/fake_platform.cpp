#include "provider/tests/support/fake_platform.hpp"

#include <stdexcept>
#include <httplib.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <random>
#include <thread>

#include "core/json/strict.hpp"
#include "core/support/tests/support/spin.hpp"

namespace zev::testing {

using Out = nlohmann::ordered_json;

struct FakePlatform::Faults {
    FaultPlan plan;
    std::mt19937 rng;
    bool uploading = false;  // faults start with the first photo upload
    std::size_t stores = 0;
    bool album_removed = false;
    std::map<Fault, std::size_t> played;
    std::map<std::size_t, std::size_t> losses;  // answer-losing faults per photo bytes' hash
    std::uint32_t random() { return static_cast<std::uint32_t>(rng()); }
};

struct FakePlatform::Server {
    httplib::Server http;
    std::thread thread;
};

namespace {

std::vector<std::string> segments_of(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t slash = path.find('/', at);
        if (slash == std::string::npos) slash = path.size();
        if (slash > at) parts.push_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    return parts;
}

std::optional<std::int64_t> number(const std::string& text) {
    if (text.empty()) return std::nullopt;
    try {
        std::size_t used = 0;
        long long n = std::stoll(text, &used);
        if (used != text.size()) return std::nullopt;
        return n;
    } catch (...) {
        return std::nullopt;
    }
}

std::uint32_t param(const httplib::Request& req, const char* key, std::uint32_t fallback) {
    if (!req.has_param(key)) return fallback;
    auto n = number(req.get_param_value(key));
    return n && *n >= 0 ? static_cast<std::uint32_t>(*n) : fallback;
}

// The rows of one page (page numbers from 1).
template <class T>
std::vector<T> page_of(const std::vector<T>& rows, const httplib::Request& req) {
    std::uint32_t page = std::max<std::uint32_t>(param(req, "page", 1), 1);
    std::uint32_t limit = param(req, "limit", 100);
    std::size_t from = static_cast<std::size_t>(page - 1) * limit;
    if (from >= rows.size()) return {};
    std::size_t to = std::min(rows.size(), from + limit);
    return std::vector<T>(rows.begin() + static_cast<std::ptrdiff_t>(from), rows.begin() + static_cast<std::ptrdiff_t>(to));
}

void reply_json(httplib::Response& res, int status, const Out& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

void reply_missing(httplib::Response& res) { reply_json(res, 404, Out{{"message", "not found"}}); }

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
    return Out{{"id", p.id}, {"file_name", p.file_name}, {"file_size", p.size}, {"file_crc", p.crc},
               {"type", p.type}, {"archived", false}};
}

bool wants_code(const httplib::Request& req) {
    return !req.has_param("fields") || req.get_param_value("fields").find("code") != std::string::npos;
}

std::map<std::string, std::string> url_form(const std::string& body) {
    std::map<std::string, std::string> form;
    httplib::Params params;
    httplib::detail::parse_query_text(body, params);
    for (auto& [k, v] : params) form.emplace(k, v);
    return form;
}

}  // namespace

struct Handler {
    static void handle(FakePlatform& fake, const std::string& method, const httplib::Request& req,
                       httplib::Response& res);
    static void studio(FakeStudio& studio, std::uint64_t& minted, const std::string& method,
                       const httplib::Request& req, const Received& received, httplib::Response& res);
    static void token(FakeStudio& studio, std::uint64_t& minted, const Received& received, httplib::Response& res);
    static void keep_body(FakePlatform& fake, const httplib::Request& req, const Received& received,
                          const httplib::Response& res, std::size_t photos_before);
    static void cut(httplib::Response& res);
    static void play(FakePlatform& fake, Fault fault, httplib::Response& res);
};

void Handler::handle(FakePlatform& fake, const std::string& method, const httplib::Request& req,
                     httplib::Response& res) {
    Received received;
    received.at = std::chrono::steady_clock::now();
    received.method = method;
    received.target = req.target;
    for (const auto& [name, value] : req.headers) received.headers.emplace_back(name, value);
    received.body = req.body;
    if (req.is_multipart_form_data()) {
        for (const auto& [name, part] : req.files) {
            if (part.filename.empty()) {
                received.form[name] = part.content;
            } else {
                received.file_name = part.filename;
                received.file_content = part.content;
            }
        }
    } else if (req.get_header_value("Content-Type").starts_with("application/x-www-form-urlencoded")) {
        received.form = url_form(req.body);
    }

    std::optional<Scripted> scripted;
    std::optional<Fault> fault;
    {
        std::lock_guard lock(fake.mutex_);
        fake.received_.push_back(received);
        if (!fake.keep_bodies_) {
            fake.received_.back().body.clear();
            fake.received_.back().file_content.clear();
        }
        for (auto it = fake.scripts_.begin(); it != fake.scripts_.end(); ++it) {
            if (!req.target.starts_with(it->prefix) || (!it->method.empty() && it->method != method)) continue;
            scripted = *it;
            if (--it->times <= 0) fake.scripts_.erase(it);
            break;
        }
        if (!scripted) fault = fake.fault_for(method, req.path, received.file_content);
    }
    if (scripted) {
        if (scripted->before) scripted->before();
        if (scripted->delay.count() > 0) std::this_thread::sleep_for(scripted->delay);
    }
    if (scripted && !scripted->pass) {
        res.status = scripted->status;
        for (const auto& [name, value] : scripted->headers) res.set_header(name, value);
        res.set_content(scripted->body, "application/json");
        return;
    }
    if (fault && *fault != Fault::lost_answer) return play(fake, *fault, res);
    std::function<void(std::size_t)> tell;
    std::size_t stored = 0;
    {
        std::lock_guard lock(fake.mutex_);
        if (req.path == "/oauth/access_token" && method == "POST") return token(fake.studio_, fake.minted_, received, res);
        const std::size_t before = fake.studio_.photos.size();
        studio(fake.studio_, fake.minted_, method, req, received, res);
        keep_body(fake, req, received, res, before);
        if (fake.studio_.photos.size() > before) tell = fake.after_store(stored);
    }
    if (tell) tell(stored);
    if (fault) cut(res);
}

void Handler::keep_body(FakePlatform& fake, const httplib::Request& req, const Received& received,
                        const httplib::Response& res, std::size_t photos_before) {
    if (!fake.keep_bodies_) return;
    if (fake.studio_.photos.size() > photos_before) {
        fake.studio_.bodies[fake.studio_.photos.back().id] = received.file_content;
    } else if (res.status == 200 && req.path.ends_with("/replace")) {
        auto parts = segments_of(req.path);
        if (parts.size() == 4) fake.studio_.bodies[parts[2]] = received.file_content;
    }
}

void Handler::cut(httplib::Response& res) {
    // The head goes out, then a byte of a longer body, then the connection closes.
    res.set_content_provider(64, "application/json", [](std::size_t, std::size_t, httplib::DataSink& sink) {
        sink.write("{", 1);
        return false;
    });
}

void Handler::play(FakePlatform& fake, Fault fault, httplib::Response& res) {
    std::uint32_t pick = 0;
    std::chrono::milliseconds stall{0};
    {
        std::lock_guard lock(fake.mutex_);
        if (fake.faults_) {
            pick = fake.faults_->random();
            stall = fake.faults_->plan.stall;
        }
    }
    switch (fault) {
        case Fault::drop:
        case Fault::lost_answer: return cut(res);
        case Fault::rate_limited:
            res.status = 429;
            res.set_header("Retry-After", pick % 2 == 0 ? "0" : "1");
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
        case Fault::garbage: res.status = 200; res.set_content("<html>not json", "text/html"); return;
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
        granted = studio.refresh_tokens.erase(field("refresh_token")) == 1;
    }
    if (!granted) return reply_json(res, 400, Out{{"error", "invalid_grant"}});
    ++minted;
    std::string access = "access-" + std::to_string(minted);
    std::string refresh = "refresh-" + std::to_string(minted);
    studio.access_tokens.insert(access);
    studio.refresh_tokens.insert(refresh);
    reply_json(res, 200,
               Out{{"access_token", access}, {"token_type", "bearer"}, {"expires_in", 3600}, {"refresh_token", refresh}});
}

void Handler::studio(FakeStudio& studio, std::uint64_t& minted, const std::string& method,
                     const httplib::Request& req, const Received& received, httplib::Response& res) {
    auto parts = segments_of(req.path);
    if (parts.empty() || parts[0] != "v4") return reply_missing(res);
    parts.erase(parts.begin());

    std::string authorization = req.get_header_value("Authorization");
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
                          Out{{"allowed_byte", it->second.allowed}, {"used_byte", it->second.used},
                              {"free_byte", it->second.free}, {"unlimited_webspace", it->second.unlimited}});
    }
    if (method == "GET" && n == 1 && at(0) == "jobs") {
        std::vector<FakeJob> jobs;
        for (const FakeJob& job : studio.jobs)
            if (!req.has_param("status") || req.get_param_value("status") == job.status) jobs.push_back(job);
        std::sort(jobs.begin(), jobs.end(), [](const FakeJob& a, const FakeJob& b) { return a.id > b.id; });
        Out list = Out::array();
        for (const FakeJob& job : page_of(jobs, req)) list.push_back(job_json(job));
        return reply_json(res, 200, list);
    }
    if (method == "GET" && n == 1 && at(0) == "contractees") {
        auto clients = studio.contractees;
        std::sort(clients.begin(), clients.end());
        Out list = Out::array();
        for (const auto& [id, name] : page_of(clients, req)) list.push_back(Out{{"id", id}, {"name", name}});
        return reply_json(res, 200, list);
    }
    if (n >= 2 && at(0) == "jobs") {
        auto job_id = number(at(1));
        auto job = std::find_if(studio.jobs.begin(), studio.jobs.end(),
                                [&](const FakeJob& j) { return job_id && j.id == *job_id; });
        if (job == studio.jobs.end()) return reply_missing(res);
        if (method == "GET" && n == 2) return reply_json(res, 200, Out{{"id", job->id}, {"status", job->status}});
        if (method == "GET" && n == 3 && at(2) == "subjects") {
            auto subjects = studio.subjects[job->id];
            std::sort(subjects.begin(), subjects.end(),
                      [](const FakeSubject& a, const FakeSubject& b) { return a.id < b.id; });
            Out list = Out::array();
            for (const FakeSubject& s : page_of(subjects, req)) list.push_back(subject_json(s));
            return reply_json(res, 200, list);
        }
        if (n >= 3 && at(2) == "galleries") {
            if (n == 3 && method == "POST") {
                auto body = Out::parse(req.body, nullptr, false);
                if (!body.is_object() || !body.contains("name") || !body["name"].is_string())
                    return reply_json(res, 422, Out{{"message", "name required"}});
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
                for (const FakeAlbum& a : page_of(albums, req)) list.push_back(album_json(a));
                return reply_json(res, 200, list);
            }
            auto album_id = number(at(3));
            auto album = std::find_if(studio.albums.begin(), studio.albums.end(), [&](const FakeAlbum& a) {
                return album_id && a.id == *album_id && a.job == job->id;
            });
            if (album == studio.albums.end()) return reply_missing(res);
            if (n == 4 && method == "GET") return reply_json(res, 200, album_json(*album));
            if (n == 5 && method == "GET" && at(4) == "photos") {
                std::vector<FakePhoto> photos;
                for (const FakePhoto& p : studio.photos)
                    if (p.album == album->id) photos.push_back(p);
                std::sort(photos.begin(), photos.end(), [](const FakePhoto& a, const FakePhoto& b) { return a.id < b.id; });
                Out list = Out::array();
                for (const FakePhoto& p : page_of(photos, req)) list.push_back(photo_json(p));
                res.set_header("X-Total-Count", std::to_string(photos.size()));
                return reply_json(res, 200, list);
            }
        }
        return reply_missing(res);
    }
    if (n >= 1 && at(0) == "passwords") {
        if (n == 1 && method == "GET") {
            auto job = req.has_param("job_id") ? number(req.get_param_value("job_id")) : std::nullopt;
            std::vector<FakePassword> rows;
            for (const FakePassword& p : studio.passwords)
                if (job && p.job == *job) rows.push_back(p);
            std::sort(rows.begin(), rows.end(), [](const FakePassword& a, const FakePassword& b) { return a.id < b.id; });
            Out list = Out::array();
            for (const FakePassword& p : page_of(rows, req)) list.push_back(password_json(p, wants_code(req), false));
            return reply_json(res, 200, list);
        }
        auto id = number(at(1));
        auto password = std::find_if(studio.passwords.begin(), studio.passwords.end(),
                                     [&](const FakePassword& p) { return id && p.id == *id; });
        if (password == studio.passwords.end()) return reply_missing(res);
        if (n == 2 && method == "GET") return reply_json(res, 200, password_json(*password, wants_code(req), true));
        if (n == 3 && at(2) == "photos" && method == "GET") {
            const auto& filed = studio.filings[password->id];
            std::uint32_t limit = param(req, "limit", 100);
            Out list = Out::array();
            for (std::size_t i = 0; i < filed.size() && i < limit; ++i) list.push_back(Out{{"id", filed[i]}});
            res.set_header("X-Total-Count", std::to_string(filed.size()));
            return reply_json(res, 200, list);
        }
        if (n == 3 && at(2) == "photos" && method == "POST") {
            auto body = Out::parse(req.body, nullptr, false);
            if (!body.is_array()) return reply_json(res, 422, Out{{"message", "a list of photos expected"}});
            std::vector<std::string> ids;
            for (const auto& item : body) {
                if (!item.is_object() || !item.contains("photo_id") || !item["photo_id"].is_string())
                    return reply_json(res, 422, Out{{"message", "photo_id required"}});
                ids.push_back(item["photo_id"].get<std::string>());
            }
            // A photo is filed soon after it is stored: look from the newest.
            for (const std::string& photo : ids)
                if (std::none_of(studio.photos.rbegin(), studio.photos.rend(),
                                 [&](const FakePhoto& p) { return p.id == photo; }))
                    return reply_json(res, 500, Out{{"message", "Photos not found"}});
            auto& filed = studio.filings[password->id];
            for (const std::string& photo : ids)
                if (std::find(filed.begin(), filed.end(), photo) == filed.end()) filed.push_back(photo);
            return reply_json(res, 201, Out{{"resource_id", password->id}});
        }
        return reply_missing(res);
    }
    if (n >= 1 && at(0) == "photos" && method == "POST") {
        if (received.file_name.empty()) return reply_json(res, 422, Out{{"message", "file required"}});
        auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(received.file_content.data()),
                  static_cast<uInt>(received.file_content.size())));
        if (n == 1) {
            auto field = [&](const char* key) {
                auto it = received.form.find(key);
                return it == received.form.end() ? std::string() : it->second;
            };
            auto album = number(field("gallery_id"));
            if (!album || std::none_of(studio.albums.begin(), studio.albums.end(),
                                       [&](const FakeAlbum& a) { return a.id == *album; }))
                return reply_missing(res);
            ++minted;
            char id[40];
            std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012llx", static_cast<unsigned long long>(minted));
            auto order = number(field("order"));
            studio.photos.push_back(FakePhoto{id, *album, received.file_name, received.file_content.size(), crc,
                                              field("type"), static_cast<std::uint32_t>(order.value_or(0))});
            return reply_json(res, 201, Out{{"id", id}});
        }
        if (n == 3 && at(2) == "replace") {
            auto photo = std::find_if(studio.photos.begin(), studio.photos.end(),
                                      [&](const FakePhoto& p) { return p.id == at(1); });
            if (photo == studio.photos.end()) return reply_missing(res);
            photo->size = received.file_content.size();
            photo->crc = crc;
            return reply_json(res, 200, Out{{"id", photo->id}});
        }
    }
    reply_missing(res);
}

FakePlatform::FakePlatform() : server_(std::make_unique<Server>()) {
    auto route = [this](const std::string& method) {
        return [this, method](const httplib::Request& req, httplib::Response& res) {
            Handler::handle(*this, method, req, res);
        };
    };
    server_->http.Get(".*", route("GET"));
    server_->http.Post(".*", route("POST"));
    server_->http.Put(".*", route("PUT"));
    // More workers than any client keeps connections open: a kept-alive
    // connection holds its worker, and a new one would wait out its timeout.
    server_->http.new_task_queue = [] { return new httplib::ThreadPool(32); };
    // An answer's headers and body go out in separate writes: without this,
    // Nagle's wait for the client's delayed acknowledgement holds back every
    // answer by some 40 ms.
    server_->http.set_tcp_nodelay(true);
    port_ = server_->http.bind_to_any_port("127.0.0.1");
    server_->thread = std::thread([this] { server_->http.listen_after_bind(); });
    if (!zev::testing::spin_until([&] { return server_->http.is_running(); }))
        throw std::runtime_error("the loopback platform did not start");
}

FakePlatform::~FakePlatform() {
    server_->http.stop();
    if (server_->thread.joinable()) server_->thread.join();
}

std::string FakePlatform::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
std::string FakePlatform::base() const { return origin() + "/v4"; }
std::string FakePlatform::token_url() const { return origin() + "/oauth/access_token"; }

FakeStudio FakePlatform::studio() const {
    std::lock_guard lock(mutex_);
    return studio_;
}

void FakePlatform::script(Scripted answer) {
    std::lock_guard lock(mutex_);
    scripts_.push_back(std::move(answer));
}

void FakePlatform::answer_status(std::uint16_t status, int times, std::string prefix) {
    script(Scripted{std::move(prefix), status, R"({"message":"scripted"})", {}, {}, times});
}

void FakePlatform::answer_rate_limited(std::string retry_after, int times, std::string prefix) {
    script(Scripted{std::move(prefix), 429, R"({"message":"slow down"})", {{"Retry-After", std::move(retry_after)}}, {},
                    times});
}

void FakePlatform::answer_garbage(int times, std::string prefix) {
    script(Scripted{std::move(prefix), 200, "<html>not json", {}, {}, times});
}

void FakePlatform::answer_slowly(std::chrono::milliseconds delay, int times, std::string prefix) {
    script(Scripted{std::move(prefix), 200, "[]", {}, delay, times});
}

void FakePlatform::inject_faults(FaultPlan plan) {
    std::lock_guard lock(mutex_);
    if (plan.per_mille <= 0 && plan.remove_album_after == 0 && !plan.stored) {
        faults_.reset();
        return;
    }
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
    if (method == "POST" && path == "/v4/photos") faults_->uploading = true;
    if (!faults_->uploading || path == "/oauth/access_token") return std::nullopt;
    if (static_cast<int>(faults_->random() % 1000) >= faults_->plan.per_mille) return std::nullopt;
    constexpr Fault kinds[] = {Fault::drop,  Fault::rate_limited, Fault::server_error,
                               Fault::stall, Fault::garbage,      Fault::lost_answer};
    Fault fault = kinds[faults_->random() % std::size(kinds)];
    // A garbage answer to any other request is read as the platform refusing
    // it, which stops the job for good: garbage is played on photo sends only.
    if (fault == Fault::garbage && !(method == "POST" && path == "/v4/photos")) fault = Fault::server_error;
    if (!photo.empty() && fault != Fault::rate_limited && faults_->plan.losses_per_photo != 0 &&
        ++faults_->losses[std::hash<std::string>{}(photo)] > faults_->plan.losses_per_photo)
        fault = Fault::rate_limited;
    ++faults_->played[fault];
    return fault;
}

// Under the lock, after a photo was stored: counts it, removes its album
// when the plan says so, and answers what to tell outside the lock.
std::function<void(std::size_t)> FakePlatform::after_store(std::size_t& count) {
    if (!faults_) return {};
    count = ++faults_->stores;
    if (faults_->plan.remove_album_after != 0 && count >= faults_->plan.remove_album_after &&
        !faults_->album_removed) {
        faults_->album_removed = true;
        remove_album_locked(studio_.photos.back().album);
    }
    return faults_->plan.stored;
}

void FakePlatform::remove_album_locked(std::int64_t album) {
    std::set<std::string> gone;
    for (const FakePhoto& p : studio_.photos)
        if (p.album == album) gone.insert(p.id);
    std::erase_if(studio_.photos, [&](const FakePhoto& p) { return gone.contains(p.id); });
    for (const std::string& id : gone) studio_.bodies.erase(id);
    for (auto& [password, filed] : studio_.filings)
        std::erase_if(filed, [&](const std::string& id) { return gone.contains(id); });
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

std::string local_day(int days) {
    const std::time_t t = std::time(nullptr) + static_cast<std::time_t>(days) * 86400;
    std::tm tm{};
    ::localtime_r(&t, &tm);
    char buffer[16];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &tm);
    return buffer;
}

}  // namespace zev::testing
