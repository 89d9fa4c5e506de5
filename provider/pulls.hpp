#pragma once

// The pagers over the platform's listings. Each starts at a page, asks for
// pages in order (`request`), takes each reply in turn (`accept`) and says when
// it is done. The end rules they share: a not-found page after the first ends
// the listing, an empty page ends it, and a page numbered 200 or more that
// still brings rows fails it as endless.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/domain/job.hpp"
#include "provider/gotphoto.hpp"

namespace zev::provider {

// The jobs listing over some statuses, then the client names its jobs name.
class JobPull {
public:
    // A listing over `statuses` in the order given, duplicates dropped, at
    // page 1 with 100 jobs a page.
    static JobPull over(std::vector<JobStatus> statuses);

    // The next page's request, or nothing when the pull is done.
    std::optional<ProviderRequest> request(const GotPhoto& provider, std::string_view token) const;
    // Takes the reply to the last request; a failure ends the pull.
    Read<void> accept(const GotPhoto& provider, const ProviderReply& reply);
    bool done() const { return !listing_status() && !owes_clients_; }
    bool owes_clients() const { return owes_clients_; }
    // The jobs, one record per id: shoot date first (earliest first), then
    // undated; equal dates and undated jobs by id, highest first.
    const std::vector<Job>& jobs() const { return jobs_; }

private:
    std::optional<JobStatus> listing_status() const;
    void finish_statuses();
    std::vector<JobStatus> statuses_;
    std::size_t status_index_ = 0;
    std::uint32_t page_ = 1;
    std::uint32_t size_ = 100;
    std::vector<Job> jobs_;
    bool owes_clients_ = false;
    std::uint32_t client_page_ = 1;
};

// A job's subjects, page by page, under the shared end rules: a page holding
// fewer subjects than the page size is not the last one.
class SubjectPull {
public:
    SubjectPull(Job job, std::uint32_t first_page, std::uint32_t page_size);

    // Nothing when done, or when the request cannot be built.
    std::optional<ProviderRequest> request(const GotPhoto& provider, std::string_view token) const;
    Read<void> accept(const GotPhoto& provider, const ProviderReply& reply);
    bool done() const { return done_; }
    std::uint32_t page() const { return page_; }
    const std::vector<roster::Subject>& subjects() const { return subjects_; }
    // The roster of every subject pulled, in page order, through the
    // provider's roster operation.
    std::expected<roster::Roster, roster::RosterError> roster(const GotPhoto& provider) const;

private:
    Job job_;
    std::uint32_t page_;
    std::uint32_t size_;
    std::vector<roster::Subject> subjects_;
    bool done_ = false;
};

// A job's access codes with their texts.
class PasswordPull {
public:
    PasswordPull(Job job, std::uint32_t first_page, std::uint32_t page_size);
    std::optional<ProviderRequest> request(const GotPhoto& provider, std::string_view token) const;
    // A pull already done is left as it is.
    Read<void> accept(const GotPhoto& provider, const ProviderReply& reply);
    bool done() const { return done_; }
    std::uint32_t page() const { return page_; }
    const std::vector<PasswordCode>& rows() const { return rows_; }
    const Job& job() const { return job_; }

private:
    Job job_;
    std::vector<PasswordCode> rows_;
    std::uint32_t page_;
    std::uint32_t size_;
    bool done_ = false;
};

// A job's access-code ids.
class PasswordIdPull {
public:
    PasswordIdPull(JobId job, std::uint32_t first_page, std::uint32_t page_size);
    std::optional<ProviderRequest> request(const GotPhoto& provider, std::string_view token) const;
    Read<void> accept(const GotPhoto& provider, const ProviderReply& reply);
    bool done() const { return done_; }
    std::uint32_t page() const { return page_; }
    const std::vector<JobPassword>& rows() const { return rows_; }

private:
    JobId job_;
    std::uint32_t page_;
    std::uint32_t size_;
    std::vector<JobPassword> rows_;
    bool done_ = false;
};

// A job's albums.
class AlbumPull {
public:
    AlbumPull(JobId job, std::uint32_t first_page, std::uint32_t page_size);
    std::optional<ProviderRequest> request(const GotPhoto& provider, std::string_view token) const;
    Read<void> accept(const GotPhoto& provider, const ProviderReply& reply);
    bool done() const { return done_; }
    std::uint32_t page() const { return page_; }
    // The albums in page order, each id once (its first occurrence).
    std::vector<Album> finish() const;

private:
    JobId job_;
    std::vector<Album> albums_;
    std::uint32_t page_;
    std::uint32_t size_;
    bool done_ = false;
};

// Why an album's photo listing did not add up: the distinct photos gathered
// and the total the platform reported (0 when none).
struct CountRefusal {
    std::uint64_t distinct = 0;
    std::uint64_t total = 0;
    friend bool operator==(const CountRefusal&, const CountRefusal&) = default;
};

// An album's photos, with the total the platform reports.
class AlbumPhotoPull {
public:
    AlbumPhotoPull(JobId job, AlbumId album, std::uint32_t first_page, std::uint32_t page_size);
    std::optional<ProviderRequest> request(const GotPhoto& provider, std::string_view token) const;
    // The first total reported is kept; a later page reporting another marks
    // the listing changed.
    Read<void> accept(const GotPhoto& provider, const ProviderReply& reply);
    bool done() const { return done_; }
    std::uint32_t page() const { return page_; }
    AlbumId album() const { return album_; }
    bool changed() const { return changed_; }
    // How many photos the pages read so far listed.
    std::size_t held() const { return photos_.size(); }
    std::optional<std::uint64_t> total() const { return total_; }
    // The photos in page order, each id once, when a total was reported, it
    // never changed, and it equals the distinct count.
    std::expected<std::vector<AlbumPhoto>, CountRefusal> finish() const;

private:
    JobId job_;
    AlbumId album_;
    std::uint32_t page_;
    std::uint32_t size_;
    std::vector<AlbumPhoto> photos_;
    std::optional<std::uint64_t> total_;
    bool changed_ = false;
    bool done_ = false;
};

}  // namespace zev::provider
