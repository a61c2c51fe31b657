#include "edvira/app_registry.h"
#include "edvira/data_store.h"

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
    const std::optional<std::string> bundle
        = EDVDataStore::shared()->storage().bundle_identifier_for_app(rt::unbox_string(appIdentifier));
    return bundle ? rt::make<ApplicationProxy>(*bundle) : nullptr;
}
