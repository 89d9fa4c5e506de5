#pragma once

// Why a sealed cache's store could not give the opened document: the faults
// the roster cache, the access-code cache and the walk-up annex share, each
// told in its own format's words.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/domain/ids.hpp"
#include "core/sealed/envelope.hpp"

namespace zev::store::cache {

// What one format lends the shared sentences.
struct CacheFaultWords {
    std::string_view name;      // "the codes cache"
    std::string_view not_here;  // the whole sentence
    // Whether an unreadable file's text is shown as it stands rather than
    // after "{name} is unreadable: ".
    bool unreadable_as_is = false;
    // The versions this build reads, for "{name} is version {}; this build
    // reads {}"; empty gives "{name} is version {}, which this build does
    // not read".
    std::string_view reads;
};

enum class CacheFaultKind : std::uint8_t {
    not_here,
    could_not_be_read,
    unreadable,
    version,
    other_job,
    not_sealed_under_key,
    key_all_zero,
};

// The sentence for the fault's arm: `not_here`, "{name} could not be read:
// {}", the unreadable form, the version form, "{name} holds account {}'s job
// {}, which was not the one asked for", "{name} was not sealed under this
// key", "{name} key is all zero".
std::string cache_fault_message(const CacheFaultWords& words, CacheFaultKind kind, const std::string& text,
                                std::uint32_t version, const std::string& account, JobId job);

// `Format` names the format's words as `Format::words`.
template <class Format>
class CacheFault {
public:
    using Kind = CacheFaultKind;
    static CacheFault not_here() { return CacheFault(Kind::not_here); }
    static CacheFault could_not_be_read(std::string io_text) {
        return CacheFault(Kind::could_not_be_read, std::move(io_text));
    }
    static CacheFault unreadable(std::string text) { return CacheFault(Kind::unreadable, std::move(text)); }
    // The envelope's all-zero key, other version, other job and wrong key
    // keep their arms; every other refusal is unreadable with its sentence.
    template <class OpenError>
    static CacheFault from_open_error(const OpenError& error) {
        if (const sealed::OpenFault* fault = error.envelope()) {
            using F = sealed::OpenFault::Kind;
            switch (fault->kind) {
                case F::key_all_zero:
                    return CacheFault(Kind::key_all_zero);
                case F::other_version: {
                    CacheFault f(Kind::version);
                    f.version_ = fault->version;
                    return f;
                }
                case F::other_job: {
                    CacheFault f(Kind::other_job);
                    f.account_ = fault->account;
                    f.job_ = fault->job;
                    return f;
                }
                case F::not_sealed_under_key:
                    return CacheFault(Kind::not_sealed_under_key);
                default:
                    break;
            }
        }
        return unreadable(error.message());
    }

    Kind kind() const { return kind_; }
    std::uint32_t version() const { return version_; }
    const std::string& account() const { return account_; }
    JobId job() const { return job_; }
    std::string message() const { return cache_fault_message(Format::words, kind_, text_, version_, account_, job_); }

private:
    explicit CacheFault(Kind kind, std::string text = {}) : kind_(kind), text_(std::move(text)) {}
    Kind kind_;
    std::string text_;
    std::uint32_t version_ = 0;
    std::string account_;
    JobId job_;
};

}  // namespace zev::store::cache
