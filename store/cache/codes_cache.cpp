#include "store/cache/codes_cache.hpp"

#include <fmt/format.h>

#include "store/cache/roster_cache.hpp"
#include "store/cache/verified_write.hpp"
#include "store/fs/files.hpp"

namespace zev::store::codes_cache {

CodesCacheFault CodesCacheFault::could_not_be_read(std::string io_text) {
    CodesCacheFault f(Kind::could_not_be_read);
    f.text_ = std::move(io_text);
    return f;
}

CodesCacheFault CodesCacheFault::unreadable(std::string text) {
    CodesCacheFault f(Kind::unreadable);
    f.text_ = std::move(text);
    return f;
}

CodesCacheFault CodesCacheFault::from_open_error(const zev::codes_cache::OpenError& error) {
    using E = zev::codes_cache::OpenError::Kind;
    switch (error.kind()) {
        case E::key_all_zero:
            return CodesCacheFault(Kind::key_all_zero);
        case E::other_version: {
            CodesCacheFault f(Kind::version);
            f.version_ = error.version();
            return f;
        }
        case E::other_job: {
            CodesCacheFault f(Kind::other_job);
            f.account_ = error.account();
            f.job_ = error.job();
            return f;
        }
        case E::not_sealed_under_key:
            return CodesCacheFault(Kind::not_sealed_under_key);
        default:
            return unreadable(error.message());
    }
}

std::string CodesCacheFault::message() const {
    switch (kind_) {
        case Kind::not_here:
            return "there is no codes cache here";
        case Kind::could_not_be_read:
            return fmt::format("the codes cache could not be read: {}", text_);
        case Kind::unreadable:
            return fmt::format("the codes cache is unreadable: {}", text_);
        case Kind::version:
            return fmt::format("the codes cache is version {}, which this build does not read", version_);
        case Kind::other_job:
            return fmt::format("the codes cache holds account {}'s job {}, which was not the one asked for", account_,
                               job_.value);
        case Kind::not_sealed_under_key:
            return "the codes cache was not sealed under this key";
        case Kind::key_all_zero:
            return "the codes cache key is all zero";
    }
    return {};
}

std::filesystem::path codes_path(const std::filesystem::path& account_folder, JobId job) {
    std::filesystem::path path = roster_cache::roster_path(account_folder, job);
    path += ".codes";
    return path;
}

std::expected<std::string, CodesCacheFault> read_bounded(const std::filesystem::path& path) {
    auto bytes = fs::read_whole(path, cap_bytes);
    if (bytes) return std::move(*bytes);
    const fs::ReadError& e = bytes.error();
    if (e.fault == fs::ReadFault::too_large)
        return std::unexpected(
            CodesCacheFault::unreadable(fmt::format("the codes cache is larger than {} bytes", cap_bytes)));
    if (e.io.not_found()) return std::unexpected(CodesCacheFault::not_here());
    return std::unexpected(CodesCacheFault::could_not_be_read(e.io.message()));
}

CodesCacheRead read(const std::filesystem::path& account_folder, const SealingKey& key, std::string_view account,
                    JobId job) {
    auto bytes = read_bounded(codes_path(account_folder, job));
    if (!bytes) return std::unexpected(std::move(bytes).error());
    auto opened = zev::codes_cache::open(key, account, job, *bytes);
    if (!opened) return std::unexpected(CodesCacheFault::from_open_error(opened.error()));
    return std::move(*opened);
}

std::expected<CachedCodes, CodesCacheError> verify(const std::filesystem::path& path, const SealingKey& key,
                                                   std::string_view account, JobId job) {
    auto bytes = read_bounded(path);
    if (!bytes) return std::unexpected(CodesCacheError{CodesCacheError::Kind::unverified, bytes.error().message()});
    auto opened = zev::codes_cache::open(key, account, job, *bytes);
    if (!opened) return std::unexpected(CodesCacheError{CodesCacheError::Kind::unverified, opened.error().message()});
    return std::move(*opened);
}

std::expected<CodesWritten, CodesCacheError> write(const std::filesystem::path& account_folder,
                                                   const CachedCodes& codes, const SealingKey& key, const Nonce& nonce,
                                                   bool skip_sync, const DirectorySync& directory) {
    auto text = zev::codes_cache::seal(key, nonce, codes);
    if (!text) return std::unexpected(CodesCacheError{CodesCacheError::Kind::seal, text.error().message()});
    const std::filesystem::path target = codes_path(account_folder, codes.job);
    const std::filesystem::path roster = roster_cache::roster_path(account_folder, codes.job);
    // Temporary, full sync, read back and open, rename, directory sync, all
    // under the job's roster lock.
    auto published = locked_verified_write(
        target, roster, *text, "the codes cache", skip_sync,
        [&](const std::filesystem::path& temporary) -> std::expected<std::uint32_t, std::string> {
            auto back = verify(temporary, key, codes.account, codes.job);
            if (!back) return std::unexpected(std::move(back.error().text));
            return zev::codes_cache::count(back->codes);
        },
        [](std::uint32_t) {}, directory);
    if (!published) {
        switch (published.error().kind) {
            case PublishFault::Kind::closed:
                return std::unexpected(CodesCacheError{CodesCacheError::Kind::closed, {}});
            case PublishFault::Kind::unverified:
                return std::unexpected(CodesCacheError{CodesCacheError::Kind::unverified, published.error().text});
            case PublishFault::Kind::io:
                return std::unexpected(CodesCacheError{CodesCacheError::Kind::io, published.error().text});
        }
    }
    return CodesWritten{published->verified, published->durable};
}

}  // namespace zev::store::codes_cache
