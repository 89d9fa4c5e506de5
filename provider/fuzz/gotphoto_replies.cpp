/*
 * Feeds one input to the platform client's reply readers and discards what they return, so that
 * what counts is whether they get through it. The input is split into a header value and a body,
 * and the status is fixed at 200 so that the readers go past the status check and into the body.
 */
#include <cstddef>
#include <cstdint>
#include <string>

#include "provider/gotphoto.hpp"

// One platform reply body (the first line standing in for an X-Total-Count
// value) put through every reply reader.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    auto newline = text.find('\n');
    // "12\n[]" gives the count text "12" and the body "[]"; without a newline the count is empty
    // and the whole input is the body.
    std::string total = newline == std::string::npos ? "" : text.substr(0, newline);
    zev::provider::ProviderReply reply{
        200, {{"x-total-count", total}}, newline == std::string::npos ? text : text.substr(newline + 1)};
    const zev::provider::GotPhoto provider = zev::provider::GotPhoto::at("https://h/v4");
    (void)provider.parse_accounts(reply);
    (void)provider.parse_jobs(reply);
    (void)provider.parse_clients(reply);
    (void)provider.parse_subject_page(reply);
    (void)provider.parse_passwords(reply);
    (void)provider.parse_password_ids(reply);
    (void)provider.parse_password_code(reply, zev::provider::PasswordId{1});
    (void)provider.parse_password(reply, zev::provider::PasswordId{1});
    (void)provider.parse_job_status(reply, zev::JobId{1});
    (void)provider.parse_storage(reply);
    (void)provider.read_resource_id(reply);
    (void)provider.parse_album(reply);
    (void)provider.parse_albums(reply);
    (void)provider.parse_album_photos(reply);
    (void)provider.parse_filing(reply, zev::provider::PasswordId{1});
    (void)provider.parse_password_photos(reply);
    (void)provider.read_photo_id(reply);
    if (auto id = zev::provider::PhotoId::parse("0a1b2c3d-0000-4000-8000-00000000000a"))
        (void)provider.parse_replaced(reply, *id);
    // A body that reads as a kept upload is taken one step further, into `from_kept`, with the
    // provider's own upload rules.
    if (auto kept = zev::json::read_document(reply.body, zev::provider::read_kept_upload))
        (void)zev::provider::ConfirmedUpload::from_kept(*kept, provider.commit_capabilities().upload);
    return 0;
}
