#pragma once

// The application's readers behind a test's or benchmark's own: every
// operation goes to the module readers unless the derived class overrides it
// to count, time or break it (and then reaches them through `real_`).
// `preview_into` stays the interface's own, so it goes through this class's
// `preview_bytes`.

#include "desktop/src/scan/scans.hpp"

namespace zev::scan {

class ForwardingReaders : public Readers {
public:
    fs::IoResult<std::optional<Walked>> walk(const std::filesystem::path& root, const KeepGoing& go) const override {
        return real_.walk(root, go);
    }
    photo::MetaReading read_meta(const std::filesystem::path& path, photo::Container container) const override {
        return real_.read_meta(path, container);
    }
    photo::preview::Result<std::optional<photo::preview::Bytes>> embedded_thumbnail(
        const std::filesystem::path& path, photo::Container container) const override {
        return real_.embedded_thumbnail(path, container);
    }
    photo::preview::Result<photo::preview::Bytes> preview_bytes(const std::filesystem::path& path,
                                                                photo::Container container) const override {
        return real_.preview_bytes(path, container);
    }
    images::Result<images::Made> make_thumb(std::span<const std::uint8_t> bytes, std::uint8_t orientation,
                                            const std::filesystem::path& path, images::Kind kind) const override {
        return real_.make_thumb(bytes, orientation, path, kind);
    }
    images::Result<void> write_tile(std::span<const std::uint8_t> bytes, std::uint8_t orientation,
                                    const std::filesystem::path& path) const override {
        return real_.write_tile(bytes, orientation, path);
    }
    std::optional<photo::qr::Decoded> decode_cheap(std::span<const std::uint8_t> bytes) const override {
        return real_.decode_cheap(bytes);
    }
    std::optional<photo::qr::Decoded> decode_ladder(std::span<const std::uint8_t> bytes) const override {
        return real_.decode_ladder(bytes);
    }
    std::optional<photo::tag::Header> read_header(const std::filesystem::path& path,
                                                  photo::Container container) const override {
        return real_.read_header(path, container);
    }

protected:
    ModuleReaders real_;
};

}  // namespace zev::scan
