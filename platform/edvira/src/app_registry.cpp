#include "edvira/app_registry.h"
#include "edvira/data_store.h"

#include <map>
#include <mutex>
#include <string>

rt::Class& ApplicationProxy::runtime_class()
{
    static rt::Class& cls = rt::define_class<ApplicationProxy>("ApplicationProxy",
        rt::class_method<&ApplicationProxy::applicationProxyForIdentifier>("applicationProxyForIdentifier:"),
        rt::method<&ApplicationProxy::bundleIdentifier>("bundleIdentifier"));
    return cls;
}

std::shared_ptr<ApplicationProxy> ApplicationProxy::applicationProxyForIdentifier(const rt::Id& appIdentifier)
{
    if (!appIdentifier) {
        return nullptr;
    }
    // An apps table that cannot be read finds no record, as for an app the store does not know.
    const support::Result<std::optional<std::string>> bundle
        = EDVDataStore::shared()->storage().bundle_identifier_for_app(rt::unbox_string(appIdentifier));
    if (!bundle.ok() || !*bundle) {
        return nullptr;
    }
    // A list of a million activities asks for the records of a few apps a million times: the
    // records last made are kept, one per bundle identifier.
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<ApplicationProxy>, std::less<>> recent;
    constexpr std::size_t kMostKept = 256;
    const std::scoped_lock lock(mutex);
    const auto found = recent.find(**bundle);
    if (found != recent.end()) {
        return found->second;
    }
    auto record = rt::make<ApplicationProxy>(**bundle);
    if (recent.size() >= kMostKept) {
        recent.clear();
    }
    recent.emplace(**bundle, record);
    return record;
}
