#include "store/cache/annex.hpp"

#include <fmt/format.h>

#include "store/cache/verified_write.hpp"
#include "store/fs/files.hpp"

namespace zev::store::annex {

AnnexFault AnnexFault::could_not_be_read(std::string io_text) {
    AnnexFault f(Kind::could_not_be_read);
    f.text_ = std::move(io_text);
    return f;
}

AnnexFault AnnexFault::unreadable(std::string text) {
    AnnexFault f(Kind::unreadable);
    f.text_ = std::move(text);
    return f;
}

AnnexFault AnnexFault::from_open_error(const zev::annex::OpenError& error) {
    using E = zev::annex::OpenError::Kind;
    switch (error.kind()) {
        case E::key_all_zero:
            return AnnexFault(Kind::key_all_zero);
        case E::other_version: {
            AnnexFault f(Kind::version);
            f.version_ = error.version();
            return f;
        }
        case E::other_job: {
            AnnexFault f(Kind::other_job);
            f.account_ = error.account();
            f.job_ = error.job();
            return f;
        }
        case E::not_sealed_under_key:
            return AnnexFault(Kind::not_sealed_under_key);
        default:
            return unreadable(error.message());
    }
}

std::string AnnexFault::message() const {
    switch (kind_) {
        case Kind::not_here:
            return "there is no walk-up annex here";
        case Kind::could_not_be_read:
            return fmt::format("the walk-up annex could not be read: {}", text_);
        case Kind::unreadable:
            return fmt::format("the walk-up annex is unreadable: {}", text_);
        case Kind::version:
            return fmt::format("the walk-up annex is version {}, which this build does not read", version_);
        case Kind::other_job:
            return fmt::format("the walk-up annex holds account {}'s job {}, which was not the one asked for", account_,
                               job_.value);
        case Kind::not_sealed_under_key:
            return "the walk-up annex was not sealed under this key";
        case Kind::key_all_zero:
            return "the walk-up annex key is all zero";
    }
    return {};
}

std::filesystem::path annex_path(const std::filesystem::path& roster_path) {
    std::filesystem::path path = roster_path;
    path += ".annex";
    return path;
}

std::vector<std::filesystem::path> annex_paths(const std::filesystem::path& roster_path) {
    const std::filesystem::path annex = annex_path(roster_path);
    std::vector<std::filesystem::path> paths;
    paths.reserve(temporary_names + 1);
    for (std::uint32_t attempt = 0; attempt < temporary_names; ++attempt)
        paths.push_back(fs::temporary_beside(annex, attempt));
    paths.push_back(annex);
    return paths;
}

std::expected<std::string, AnnexFault> read_bounded(const std::filesystem::path& annex_path) {
    auto bytes = fs::read_whole(annex_path, cap_bytes);
    if (bytes) return std::move(*bytes);
    const fs::ReadError& e = bytes.error();
    if (e.fault == fs::ReadFault::too_large)
        return std::unexpected(
            AnnexFault::unreadable(fmt::format("the walk-up annex is larger than {} bytes", cap_bytes)));
    if (e.io.not_found()) return std::unexpected(AnnexFault::not_here());
    return std::unexpected(AnnexFault::could_not_be_read(e.io.message()));
}

std::expected<Annex, AnnexFault> read(const std::filesystem::path& roster_path, const sealed::SealingKey& key,
                                      std::string_view account, JobId job) {
    auto bytes = read_bounded(annex_path(roster_path));
    if (!bytes) return std::unexpected(std::move(bytes).error());
    auto opened = zev::annex::open(key, account, job, *bytes);
    if (!opened) return std::unexpected(AnnexFault::from_open_error(opened.error()));
    return std::move(*opened);
}

void sweep_temporaries_under_lock(const std::filesystem::path& roster_path) {
    const std::filesystem::path annex = annex_path(roster_path);
    for (const std::filesystem::path& path : annex_paths(roster_path)) {
        if (path != annex) fs::remove_temporary(path);
    }
}

}  // namespace zev::store::annex
