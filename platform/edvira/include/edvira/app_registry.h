// The application registry: the record of an installed app by its app identifier. Records
// come from the shared data store's apps.
#pragma once

#include "runtime/runtime.h"

class ApplicationProxy final : public rt::Object {
public:
    explicit ApplicationProxy(std::string_view bundle_identifier = {})
        : bundle_identifier_(rt::box(bundle_identifier))
    {
    }
    static rt::Class& runtime_class();
    // The record for appIdentifier (a boxed string), or null when no app has it. Records do not
    // change: asked again for the same app, it may answer the record it answered before.
    static std::shared_ptr<ApplicationProxy> applicationProxyForIdentifier(const rt::Id& appIdentifier);
    rt::Id bundleIdentifier() const { return bundle_identifier_; }

private:
    rt::Id bundle_identifier_;
};
