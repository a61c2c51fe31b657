// The application registry: the record of an installed app by its app identifier. Records
// come from the shared data store's apps.
#pragma once

#include "runtime/runtime.h"

class ApplicationProxy final : public rt::Object {
public:
    explicit ApplicationProxy(std::string bundle_identifier = {})
        : bundle_identifier_(std::move(bundle_identifier))
    {
    }
    static rt::Class& runtime_class();
    // The record for appIdentifier (a boxed string), or null when no app has it.
    static std::shared_ptr<ApplicationProxy> applicationProxyForIdentifier(const rt::Id& appIdentifier);
    rt::Id bundleIdentifier() const { return rt::box(bundle_identifier_); }

private:
    std::string bundle_identifier_;
};
