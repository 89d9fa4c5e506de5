/*
 * Lets an update run end to end without leaving the machine. Signer makes the key and the
 * signatures, tar_gz the bundle bytes, and UpdateServer::offer publishes both in a manifest that
 * points back at the server's own port, from where the updater fetches them over real HTTP.
 * Requests are answered on the server's threads, so its handlers and offer share one lock for the
 * manifest, the bundle and the last user agent. Further routes break off or drip on purpose, and
 * two helpers turn bundle files into strings and back.
 */
#pragma once

// The update host of tests: a minisign key pair of the test's own, tar.gz
// bundles made in memory, and a loopback HTTP host serving the manifest and
// the bundle.

#include <stdexcept>
#include <archive.h>
#include <archive_entry.h>
#include <botan/auto_rng.h>
#include <botan/base64.h>
#include <botan/ed25519.h>
#include <botan/hash.h>
#include <botan/pubkey.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "desktop/src/update/update.hpp"
#include "core/support/tests/support/spin.hpp"

namespace zev::update::loopback {

// A minisign key pair of the test's own.
struct Signer {
    // Declared before the key, which is generated from it while the members are built in order.
    Botan::AutoSeeded_RNG rng;
    Botan::Ed25519_PrivateKey key{rng};
    // Has to stay eight bytes long: sign_with_comment skips two bytes of algorithm and eight of
    // key id to reach the bare signature.
    std::string key_id = "ZEVTEST1";

    // Packs 2 bytes of algorithm, 8 of key id and 32 of key, 42 in all, as the base64 second line
    // of a public key file, then encodes that whole file once more, which is the form the
    // updater's config holds.
    std::string pubkey() const {
        std::string raw = "Ed" + key_id;
        auto bits = key.get_public_key();
        raw.append(bits.begin(), bits.end());
        std::string file = "untrusted comment: minisign public key\n" +
                           Botan::base64_encode(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()) + "\n";
        return Botan::base64_encode(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
    }

    // Plain Ed25519 over exactly these bytes; a caller that wants the digest signed hashes first.
    std::string raw_sign(std::string_view message) {
        Botan::PK_Signer signer(key, rng, "Pure");
        auto sig = signer.sign_message(reinterpret_cast<const std::uint8_t*>(message.data()), message.size(), rng);
        return std::string(sig.begin(), sig.end());
    }

    // A signature file as minisign writes it, its trusted comment naming
    // the file and the version it vouches for; prehashed signs the
    // message's BLAKE2b-512 digest.
    std::string sign(std::string_view message, std::string_view version, std::string_view file = "bundle.tar.gz",
                     bool prehashed = false) {
        const std::string comment =
            "timestamp:1766131200\tfile:" + std::string(file) + "\tversion:" + std::string(version);
        return sign_with_comment(message, comment, prehashed);
    }

    // Takes the trusted comment as given, so a test can leave out the version and still get a
    // signature that is valid in itself.
    std::string sign_with_comment(std::string_view message, const std::string& comment, bool prehashed = false) {
        std::string sig;
        // The two letters tell a verifier what was signed: "ED" the 64-byte digest, "Ed" the
        // message itself.
        if (prehashed) {
            auto hash = Botan::HashFunction::create_or_throw("BLAKE2b(512)");
            hash->update(reinterpret_cast<const std::uint8_t*>(message.data()), message.size());
            auto digest = hash->final();
            const std::string_view hashed(reinterpret_cast<const char*>(digest.data()), digest.size());
            sig = "ED" + key_id + raw_sign(hashed);
        } else {
            sig = "Ed" + key_id + raw_sign(message);
        }
        // The second signature covers the 64 signature bytes and the comment together, so a
        // comment cannot be moved to another signature. substr(10) leaves out the algorithm and
        // key id, which it does not cover.
        std::string global = raw_sign(sig.substr(10) + comment);
        auto b64 = [](const std::string& s) {
            return Botan::base64_encode(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
        };
        std::string file = "untrusted comment: signature from minisign secret key\n" + b64(sig) +
                           "\ntrusted comment: " + comment + "\n" + b64(global) + "\n";
        return b64(file);
    }
};

// A tar.gz holding `files` (name, content, mode).
inline std::string tar_gz(const std::vector<std::tuple<std::string, std::string, int>>& files) {
    // The compressed archive has to fit into this 1 MiB, which libarchive fills directly.
    std::vector<char> buffer(1 << 20);
    std::size_t used = 0;
    archive* writer = archive_write_new();
    archive_write_add_filter_gzip(writer);
    archive_write_set_format_pax_restricted(writer);
    archive_write_open_memory(writer, buffer.data(), buffer.size(), &used);
    for (const auto& [name, content, mode] : files) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, name.c_str());
        // A tar header states the length of its content, so the size has to be set before the
        // header is written.
        archive_entry_set_size(entry, static_cast<la_int64_t>(content.size()));
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, static_cast<mode_t>(mode));
        archive_write_header(writer, entry);
        archive_write_data(writer, content.data(), content.size());
        archive_entry_free(entry);
    }
    // Closing flushes the compressor and ends the archive, so `used` is final only after it.
    archive_write_close(writer);
    archive_write_free(writer);
    return std::string(buffer.data(), used);
}

// The loopback update host: the manifest at "/desktop/latest.json" and the
// bundle at "/bundle.tar.gz".
struct UpdateServer {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::mutex lock;
    std::string manifest;
    int manifest_status = 200;
    std::string bundle;
    // Goes up for each manifest request, whatever its answer, so a test can show that no second
    // one was made.
    std::atomic<int> manifest_requests{0};
    std::string user_agent;
    // "/drip.json" and "/drip.tar.gz" state `drip_length` bytes and send
    // them one at a time, `drip_gap` apart: fast enough for any low-speed
    // limit, slow enough that only a limit on the whole request ends it.
    std::size_t drip_length = 400;
    // With 400 bytes, a whole drip takes 20 seconds.
    std::chrono::milliseconds drip_gap{50};
    std::atomic<int> drips_cut{0};
    std::atomic<bool> stopping{false};

    UpdateServer() {
        server.Get("/desktop/latest.json", [this](const httplib::Request& request, httplib::Response& response) {
            ++manifest_requests;
            std::lock_guard held(lock);
            user_agent = request.get_header_value("User-Agent");
            response.status = manifest_status;
            if (manifest_status == 200) response.set_content(manifest, "application/json");
        });
        // States the whole bundle's length, sends half, then breaks off.
        server.Get("/broken.tar.gz", [this](const httplib::Request&, httplib::Response& response) {
            std::lock_guard held(lock);
            const std::string half = bundle.substr(0, bundle.size() / 2);
            // The first call sends the half from offset 0. The next one arrives with the offset at
            // half.size() and returns false, which drops the connection while the stated length is
            // still unmet.
            response.set_content_provider(bundle.size(), "application/gzip",
                                          [half](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                              if (offset >= half.size()) return false;
                                              sink.write(half.data() + offset, half.size() - offset);
                                              return true;
                                          });
        });
        server.Get(R"(/drip\.(json|tar\.gz))", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(drip_length, "application/octet-stream",
                                          [this](std::size_t, std::size_t, httplib::DataSink& sink) {
                                              std::this_thread::sleep_for(drip_gap);
                                              // `stopping` is looked at before each byte, so a
                                              // drip outlives the destructor's call by about one
                                              // gap instead of its remaining seconds. A drip ended
                                              // that way counts as cut too.
                                              if (stopping || !sink.is_writable() || !sink.write("{", 1)) {
                                                  ++drips_cut;
                                                  return false;
                                              }
                                              return true;
                                          });
        });
        server.Get("/bundle.tar.gz", [this](const httplib::Request&, httplib::Response& response) {
            std::lock_guard held(lock);
            response.set_content(bundle, "application/gzip");
        });
        // Bound before the thread starts, so the port is known here and base() is usable once the
        // constructor returns.
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        if (!zev::spin_until([&] { return server.is_running(); }))
            throw std::runtime_error("the loopback update host did not start");
    }
    ~UpdateServer() {
        // Set first, because the join waits for handlers that are still sending.
        stopping = true;
        server.stop();
        thread.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }
    // The manifest offers `bytes` under `version`, their size stated.
    void offer(std::string_view version, std::string bytes, std::string signature) {
        std::lock_guard held(lock);
        bundle = std::move(bytes);
        // Built after the move, so the size is that of the bytes served. An empty bundle is stated
        // as 1, since a check refuses a size of 0. The signature goes in as given, valid or not.
        nlohmann::json m = {{"version", version},
                            {"platforms",
                             {{"linux-" + machine_architecture(),
                               {{"url", base() + "/bundle.tar.gz"},
                                {"size", std::max<std::size_t>(bundle.size(), 1)},
                                {"signature", std::move(signature)}}}}}};
        manifest = m.dump();
    }
};

// What a bundle file holds.
inline std::string contents(const Bundle& bundle) {
    std::string out(bundle.size(), '\0');
    std::size_t at = 0;
    // One read may give less than asked for, so reading goes on from where it ended. Zero bytes
    // before the end throw, as the loop would otherwise never finish.
    while (at < out.size()) {
        auto got = bundle.read_at(at, std::span<char>(out.data() + at, out.size() - at));
        if (!got || *got == 0) throw std::runtime_error("the bundle file could not be read");
        at += *got;
    }
    return out;
}

// A bundle file holding `bytes`.
inline std::shared_ptr<const Bundle> bundle_of(std::string_view bytes) {
    auto bundle = Bundle::make();
    if (!bundle || !bundle->append(bytes)) throw std::runtime_error("the bundle file could not be written");
    return bundle;
}

}  // namespace zev::update::loopback
