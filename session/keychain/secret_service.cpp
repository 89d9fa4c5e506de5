/*
 * Files, finds, replaces and removes secrets in the Secret Service through libsecret's blocking
 * calls. Each operation first gets the service proxy, then matches items by the schema and the
 * single "item" attribute. GLib reports failure through an out pointer, which is wrapped in an
 * owning pointer right after the call and turned into a StoreFault. No state is kept here between
 * operations, so keeping separate calls from interleaving is left to the caller.
 */
#include "session/keychain/secret_service.hpp"
#include "core/support/try.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <string>

namespace zev::keychain {
namespace {

// The schema is static because callers receive a pointer to it. With SECRET_SCHEMA_NONE the schema
// name takes part in matching, so changing that name would hide the items already filed; the null
// entry ends the attribute list.
const SecretSchema* item_schema() {
    static const SecretSchema schema = {
        schema_name.data(),  // NOLINT(bugprone-suspicious-stringview-data-usage): a literal's view
        SECRET_SCHEMA_NONE,
        {
            {"item", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &schema;
}

// These deleters tie GLib's reference counts and frees to scope. A unique_ptr skips its deleter
// when null, so wrapping an unset error or an empty result is harmless.
struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
struct ObjectUnref {
    void operator()(gpointer o) const { g_object_unref(o); }
};
using ServicePtr = std::unique_ptr<SecretService, ObjectUnref>;
struct HashUnref {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using AttributesPtr = std::unique_ptr<GHashTable, HashUnref>;
struct ValueUnref {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;
struct ItemListFree {
    // Frees the list nodes and also drops the reference held on each item.
    void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
using ItemListPtr = std::unique_ptr<GList, ItemListFree>;

// The bus or the service is not there, as opposed to a service that answered
// with a failure.
bool is_unreachable(const GError* error) {
    // The domain is compared before the code, because GLib error codes are only unique within
    // their own domain.
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
            case G_DBUS_ERROR_SERVICE_UNKNOWN:
            case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
            case G_DBUS_ERROR_NO_SERVER:
            case G_DBUS_ERROR_DISCONNECTED:
            case G_DBUS_ERROR_FILE_NOT_FOUND:
            case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
            case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
            case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
            case G_DBUS_ERROR_SPAWN_FAILED:
                return true;
            default:
                // Any other bus error, such as access denied or a timeout, counts as an answer
                // with a failure and keeps its status.
                return false;
        }
    }
    return error->domain == G_IO_ERROR && (error->code == G_IO_ERROR_CLOSED || error->code == G_IO_ERROR_NOT_FOUND ||
                                           error->code == G_IO_ERROR_CONNECTION_REFUSED);
}

StoreFault fault_of(const GError* error) {
    // A call can fail without setting an error; -1 then stands in for the status, and the store
    // still counts as reachable.
    if (!error) return StoreFault{false, -1};
    return StoreFault{is_unreachable(error), static_cast<std::int32_t>(error->code)};
}

// The shared service proxy with an open session; any failure to reach it is
// an unreachable store.
StoreResult<ServicePtr> service() {
    GError* raw = nullptr;
    // The open session is what secrets are transferred over, so it is requested up front instead
    // of at the first transfer.
    SecretService* s = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw);
    ErrorPtr error(raw);
    if (!s) return std::unexpected(StoreFault{true, error ? static_cast<std::int32_t>(error->code) : -1});
    return ServicePtr(s);
}

AttributesPtr attributes_for(const std::string& name) {
    // The table frees its keys and values with g_free, so both must be heap copies; inserting the
    // literal "item" itself would make g_free run on static memory.
    GHashTable* attributes = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(attributes, g_strdup("item"), g_strdup(name.c_str()));
    return AttributesPtr(attributes);
}

ValuePtr value_of(std::span<const std::uint8_t> bytes) {
    // The length is passed explicitly, so zero bytes inside a random key do not cut it short.
    // libsecret copies the data, so the span need only last for this call.
    return ValuePtr(secret_value_new(reinterpret_cast<const gchar*>(bytes.data()), static_cast<gssize>(bytes.size()),
                                     "application/octet-stream"));
}

StoreResult<ItemListPtr> search(SecretService* s, const std::string& name, SecretSearchFlags flags) {
    GError* raw = nullptr;
    auto attributes = attributes_for(name);
    GList* found = secret_service_search_sync(s, item_schema(), attributes.get(), flags, nullptr, &raw);
    ErrorPtr error(raw);
    if (error) {
        if (found) g_list_free_full(found, g_object_unref);
        return std::unexpected(fault_of(error.get()));
    }
    // GLib represents an empty list as null, so a null pointer in a successful result means that
    // nothing matched.
    return ItemListPtr(found);
}

}  // namespace

StoreResult<std::optional<SecretBytes>> SecretServiceStore::find(std::string_view name) {
    auto s = ZEV_TRY(service());
    GError* raw = nullptr;
    auto attributes = attributes_for(std::string(name));
    ValuePtr value(secret_service_lookup_sync(s.get(), item_schema(), attributes.get(), nullptr, &raw));
    ErrorPtr error(raw);
    if (error) return std::unexpected(fault_of(error.get()));
    // Null without an error is how libsecret reports no match, so it becomes an empty optional,
    // not a fault.
    if (!value) return std::optional<SecretBytes>{};
    gsize length = 0;
    const gchar* data = secret_value_get(value.get(), &length);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
    // The data pointer belongs to the SecretValue, so the bytes are copied out before value is
    // released.
    return std::optional<SecretBytes>(SecretBytes(bytes, bytes + length));
}

StoreResult<Added> SecretServiceStore::add(std::string_view name, std::span<const std::uint8_t> value,
                                           std::optional<std::string_view> label) {
    auto s = ZEV_TRY(service());
    const std::string item(name);
    // The search comes first because libsecret's store call overwrites an item with the same
    // attributes, which would destroy a filed key. Unlocking is not requested, since only the
    // item's existence matters here. Search and store are separate calls, so the caller must keep
    // other adds out between them.
    auto filed = ZEV_TRY(search(s.get(), item, SECRET_SEARCH_ALL));
    if (filed) return Added::already_filed;

    GError* raw = nullptr;
    auto attributes = attributes_for(item);
    auto secret = value_of(value);
    const std::string shown = label ? std::string(*label) : item;
    gboolean stored = secret_service_store_sync(s.get(), item_schema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                                shown.c_str(), secret.get(), nullptr, &raw);
    ErrorPtr error(raw);
    if (!stored) return std::unexpected(fault_of(error.get()));
    return Added::added;
}

StoreResult<void> SecretServiceStore::replace(std::string_view name, std::span<const std::uint8_t> value) {
    auto s = ZEV_TRY(service());
    // Setting a secret needs an unlocked item, hence the extra flag, which may prompt the user.
    // Working on the found items, not storing anew, leaves their labels alone.
    auto filed = ZEV_TRY(
        search(s.get(), std::string(name), static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK)));
    if (!filed) return std::unexpected(StoreFault{false, item_not_found_status});
    auto secret = value_of(value);
    // Every match gets the new value, so duplicates under one name do not disagree. A failure
    // stops the loop, and items set before it keep the new value.
    for (GList* at = filed.get(); at; at = at->next) {
        GError* raw = nullptr;
        gboolean set = secret_item_set_secret_sync(SECRET_ITEM(at->data), secret.get(), nullptr, &raw);
        ErrorPtr error(raw);
        if (!set) return std::unexpected(fault_of(error.get()));
    }
    return {};
}

StoreResult<void> SecretServiceStore::remove(std::string_view name) {
    auto s = ZEV_TRY(service());
    GError* raw = nullptr;
    auto attributes = attributes_for(std::string(name));
    // Clearing goes by attributes with no search first, so a missing name takes the same path as a
    // filed one.
    secret_service_clear_sync(s.get(), item_schema(), attributes.get(), nullptr, &raw);
    ErrorPtr error(raw);
    // FALSE without an error means nothing matched, which is a removal too.
    if (error) return std::unexpected(fault_of(error.get()));
    return {};
}

}  // namespace zev::keychain
