/*
 * Walks paged listings without sending anything itself: a pull builds the request for its current
 * page, the caller sends it and hands the reply to accept, which parses it, judges it and moves
 * the page number on. The job pull runs in two phases, job pages status by status and then client
 * pages that fill names into the gathered jobs; the other pulls have one phase and set done_ at
 * its end. Rows pile up as they come, and repeated jobs, albums and photos are settled at the end.
 * A failed accept leaves the page number alone, so request then builds the same page again.
 */
#include "provider/pulls.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "core/unicode/unicode.hpp"
#include "core/support/try.hpp"

namespace zev::provider {

namespace {

// Compared with the page number, not with the count of pages read: a pull begun at page 150 can
// gather pages 150 to 199 and fails if page 200 still brings rows.
constexpr std::uint32_t page_bound = 200;

// Tells accept whether to keep the page's rows and go on, or to end the listing well. Failure is
// no step; it travels as the error of Read<Step>.
enum class Step : std::uint8_t { more, done };

// The end rules every pager shares, given the page number and what the
// reader made of the page (its row count, or its failure).
Read<Step> step_of(std::uint32_t page, const Read<std::size_t>& rows, std::uint16_t status) {
    if (!rows) {
        // On page 1 a not-found stays an error, because no page has yet shown that the listing
        // exists. The test is on the number, so a pull begun at page 3 takes a not-found on its
        // first reply as the end.
        if (rows.error().kind() == ProviderError::Kind::not_found && page > 1) return Step::done;
        return std::unexpected(rows.error());
    }
    // This must come before the bound check: an empty page 200 ends the listing well, while a page
    // 200 with one row is endless.
    if (*rows == 0) return Step::done;
    if (page >= page_bound) return std::unexpected(ProviderError::endless(status));
    return Step::more;
}

// Reduces a parsed page to its row count or its error, so step_of needs no row type. The rows are
// left untouched for accept to move out afterwards.
template <class T>
Read<std::size_t> count_of(const Read<T>& rows) {
    if (!rows) return std::unexpected(rows.error());
    return rows->size();
}

// A strict ordering, as std::sort needs: a job compared with itself gives false on each path. Jobs
// dated 2 January (id 4) and 4 May (ids 2 and 3) and an undated job 1 sort as 4, 3, 2, 1.
bool earlier_in_list(const Job& a, const Job& b) {
    if (a.shoot_date && b.shoot_date) {
        if (*a.shoot_date != *b.shoot_date) return *a.shoot_date < *b.shoot_date;
        return a.id > b.id;
    }
    // One of the two is dated here, so a goes first exactly when it is that one.
    if (a.shoot_date || b.shoot_date) return a.shoot_date.has_value();
    return a.id > b.id;
}

}  // namespace

// --- JobPull ----------------------------------------------------------------

JobPull JobPull::over(std::vector<JobStatus> statuses) {
    JobPull pull;
    // A repeated status would list the same jobs a second time. The linear search keeps the
    // caller's order, which decides whose record wins in finish_statuses.
    for (JobStatus status : statuses)
        if (std::find(pull.statuses_.begin(), pull.statuses_.end(), status) == pull.statuses_.end())
            pull.statuses_.push_back(status);
    // With no status to list, no reply will ever trigger the closing step, so it runs here and the
    // pull is done from the start.
    if (pull.statuses_.empty()) pull.finish_statuses();
    return pull;
}

// An index past the last status marks the listing phase as over; request, accept and done all
// branch on that.
std::optional<JobStatus> JobPull::listing_status() const {
    if (status_index_ < statuses_.size()) return statuses_[status_index_];
    return std::nullopt;
}

std::optional<ProviderRequest> JobPull::request(const GotPhoto& provider, std::string_view token) const {
    if (auto status = listing_status()) return provider.jobs_request(token, status, page_, size_);
    if (owes_clients_) return provider.clients_request(token, client_page_, size_);
    return std::nullopt;
}

// Closes the listing phase, once no status is left, and decides whether a client phase follows. It
// must run before any client page is taken, since names are written into the merged records.
void JobPull::finish_statuses() {
    // One record per id, the later-gathered one winning.
    std::map<JobId, Job> by_id;
    for (Job& job : jobs_) by_id.insert_or_assign(job.id, std::move(job));
    jobs_.clear();
    for (auto& [id, job] : by_id) jobs_.push_back(std::move(job));
    std::sort(jobs_.begin(), jobs_.end(), earlier_in_list);
    // If no job names a client, the pull is done here and no client request is made.
    owes_clients_ = std::any_of(jobs_.begin(), jobs_.end(), [](const Job& job) { return job.client.has_value(); });
}

Read<void> JobPull::accept(const GotPhoto& provider, const ProviderReply& reply) {
    if (listing_status()) {
        auto page = provider.parse_jobs(reply);
        // A failed parse leaves through this line, so page is dereferenced below only when it
        // holds rows.
        auto step = ZEV_TRY(step_of(page_, count_of(page), reply.status));
        if (step == Step::more) {
            for (Job& job : *page) jobs_.push_back(std::move(job));
            ++page_;
            return {};
        }
        // The page that ended this status carries no rows to keep. The next status starts again at
        // page 1, and passing the last one closes the phase.
        ++status_index_;
        page_ = 1;
        if (!listing_status()) finish_statuses();
        return {};
    }
    if (!owes_clients_) return {};
    auto page = provider.parse_clients(reply);
    if (!page) {
        using K = ProviderError::Kind;
        // Client names are an extra, so failures are sorted by kind instead of going through
        // step_of. The first four are returned with the page number kept, and the same page can be
        // asked for again. A not-found ends the phase even on page 1.
        switch (page.error().kind()) {
            case K::needs_sign_in:
            case K::rate_limited:
            case K::unavailable:
            case K::no_reply:
                return std::unexpected(page.error());
            case K::not_found:
                owes_clients_ = false;
                return {};
            default:
                // Any other failure on page 1 gives up the names and keeps the jobs. From page 2
                // on some names may already be filled in, so the failure is reported instead of
                // passing off a partial set as finished.
                if (client_page_ > 1) return std::unexpected(page.error());
                owes_clients_ = false;
                return {};
        }
    }
    if (page->empty()) {
        owes_clients_ = false;
        return {};
    }
    if (client_page_ >= page_bound) return std::unexpected(ProviderError::endless(reply.status));
    // One client may fill several jobs. A job without a client equals no id and keeps its name
    // unset, which differs from the empty text stored for a blank name.
    for (const Client& client : *page)
        for (Job& job : jobs_)
            if (job.client == client.id) job.client_name = unicode::is_blank(client.name) ? "" : client.name;
    ++client_page_;
    return {};
}

// --- SubjectPull ------------------------------------------------------------

SubjectPull::SubjectPull(Job job, std::uint32_t first_page, std::uint32_t page_size)
    : job_(std::move(job)), page_(first_page), size_(page_size) {}

// Asking does not move the pull: repeated calls build the same page until accept takes a reply.
std::optional<ProviderRequest> SubjectPull::request(const GotPhoto& provider, std::string_view token) const {
    if (done_) return std::nullopt;
    return provider.subjects_request(token, job_.id, page_, size_);
}

// The page number judged is the pull's own, not one read from the reply, so replies must be handed
// over in the order of their requests.
Read<void> SubjectPull::accept(const GotPhoto& provider, const ProviderReply& reply) {
    if (done_) return {};
    auto page = provider.parse_subject_page(reply);
    auto step = ZEV_TRY(step_of(page_, count_of(page), reply.status));
    if (step == Step::done) {
        done_ = true;
        return {};
    }
    // A page may hold fewer subjects than asked for and still not be the
    // last: only an empty page ends the listing.
    for (roster::Subject& subject : *page) subjects_.push_back(std::move(subject));
    ++page_;
    return {};
}

// Hands over a copy, so the pull keeps its subjects. It does not look at done_: called early, it
// builds the roster from the pages read so far.
std::expected<roster::Roster, roster::RosterError> SubjectPull::roster(const GotPhoto& provider) const {
    return provider.roster(subjects_);
}

// --- PasswordPull -----------------------------------------------------------

PasswordPull::PasswordPull(Job job, std::uint32_t first_page, std::uint32_t page_size)
    : job_(std::move(job)), page_(first_page), size_(page_size) {}

std::optional<ProviderRequest> PasswordPull::request(const GotPhoto& provider, std::string_view token) const {
    if (done_) return std::nullopt;
    return provider.passwords_request(token, job_.id, page_, size_);
}

// Rows are kept as they come, a repeated id included; no later step merges them.
Read<void> PasswordPull::accept(const GotPhoto& provider, const ProviderReply& reply) {
    if (done_) return {};
    auto page = provider.parse_passwords(reply);
    auto step = ZEV_TRY(step_of(page_, count_of(page), reply.status));
    if (step == Step::done) {
        done_ = true;
        return {};
    }
    for (PasswordCode& row : *page) rows_.push_back(std::move(row));
    ++page_;
    return {};
}

// --- PasswordIdPull ---------------------------------------------------------

PasswordIdPull::PasswordIdPull(JobId job, std::uint32_t first_page, std::uint32_t page_size)
    : job_(job), page_(first_page), size_(page_size) {}

std::optional<ProviderRequest> PasswordIdPull::request(const GotPhoto& provider, std::string_view token) const {
    if (done_) return std::nullopt;
    return provider.password_ids_request(token, job_, page_, size_);
}

Read<void> PasswordIdPull::accept(const GotPhoto& provider, const ProviderReply& reply) {
    if (done_) return {};
    auto page = provider.parse_password_ids(reply);
    auto step = ZEV_TRY(step_of(page_, count_of(page), reply.status));
    if (step == Step::done) {
        done_ = true;
        return {};
    }
    rows_.insert(rows_.end(), page->begin(), page->end());
    ++page_;
    return {};
}

// --- AlbumPull --------------------------------------------------------------

AlbumPull::AlbumPull(JobId job, std::uint32_t first_page, std::uint32_t page_size)
    : job_(job), page_(first_page), size_(page_size) {}

std::optional<ProviderRequest> AlbumPull::request(const GotPhoto& provider, std::string_view token) const {
    if (done_) return std::nullopt;
    return provider.albums_request(token, job_, page_, size_);
}

Read<void> AlbumPull::accept(const GotPhoto& provider, const ProviderReply& reply) {
    if (done_) return {};
    auto page = provider.parse_albums(reply);
    auto step = ZEV_TRY(step_of(page_, count_of(page), reply.status));
    if (step == Step::done) {
        done_ = true;
        return {};
    }
    for (Album& album : *page) albums_.push_back(std::move(album));
    ++page_;
    return {};
}

// insert reports true for a new id only. Pages with ids 1, 2 and then 2, 3 give 1, 2, 3, with the
// first page's record for 2.
std::vector<Album> AlbumPull::finish() const {
    std::vector<Album> out;
    std::set<AlbumId> seen;
    for (const Album& album : albums_)
        if (seen.insert(album.id).second) out.push_back(album);
    return out;
}

// --- AlbumPhotoPull ---------------------------------------------------------

AlbumPhotoPull::AlbumPhotoPull(JobId job, AlbumId album, std::uint32_t first_page, std::uint32_t page_size)
    : job_(job), album_(album), page_(first_page), size_(page_size) {}

std::optional<ProviderRequest> AlbumPhotoPull::request(const GotPhoto& provider, std::string_view token) const {
    if (done_) return std::nullopt;
    return provider.album_photos_request(token, job_, album_, page_, size_);
}

Read<void> AlbumPhotoPull::accept(const GotPhoto& provider, const ProviderReply& reply) {
    if (done_) return {};
    auto page = provider.parse_album_photos(reply);
    // Read before the end check so that the closing empty page counts too: totals of 3, 3 and then
    // 4 on the empty page mark the listing changed. A page without a total is passed over.
    if (page && page->total) {
        if (!total_)
            total_ = page->total;
        else if (*total_ != *page->total)
            changed_ = true;
    }
    auto rows = page ? Read<std::size_t>(page->photos.size()) : std::unexpected(page.error());
    auto step = ZEV_TRY(step_of(page_, rows, reply.status));
    if (step == Step::done) {
        done_ = true;
        return {};
    }
    for (AlbumPhoto& photo : page->photos) photos_.push_back(std::move(photo));
    ++page_;
    return {};
}

// The total is held against distinct ids, not against held(). Two photos with no total give {2,
// 0}, and with a total of 5 give {2, 5}. Equal numbers in a refusal, such as {3, 3}, mean that the
// total changed along the way.
std::expected<std::vector<AlbumPhoto>, CountRefusal> AlbumPhotoPull::finish() const {
    std::vector<AlbumPhoto> out;
    std::set<PhotoId> seen;
    for (const AlbumPhoto& photo : photos_)
        if (seen.insert(photo.id).second) out.push_back(photo);
    if (!total_ || changed_ || *total_ != out.size())
        return std::unexpected(CountRefusal{out.size(), total_.value_or(0)});
    return out;
}

}  // namespace zev::provider
