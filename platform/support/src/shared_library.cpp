/*
 * Loads a library on construction and looks up its symbols, keeping the first failure in code_ and
 * error_. After a failed load find() answers null at once.
 */
#include "support/shared_library.h"

#include <dlfcn.h>

namespace support {
namespace {

std::string last_dl_error()
{
    const char* reason = dlerror();
    return reason != nullptr ? reason : "no reason given";
}

} // namespace

SharedLibrary::SharedLibrary(std::string name)
    : name_(std::move(name))
    , handle_(dlopen(name_.c_str(), RTLD_NOW | RTLD_LOCAL))
{
    if (handle_ == nullptr) {
        code_ = Code::not_found;
        error_ = name_ + " cannot be loaded: " + last_dl_error();
    }
}

void* SharedLibrary::find(const char* symbol)
{
    if (handle_ == nullptr) {
        return nullptr;
    }
    dlerror();
    void* found = dlsym(handle_, symbol);
    // Only the first missing symbol is recorded; later misses leave its message in place.
    if (found == nullptr && error_.empty()) {
        code_ = Code::unsupported;
        error_ = name_ + " cannot be used: it has no " + symbol;
    }
    return found;
}

} // namespace support
