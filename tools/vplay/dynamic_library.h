// A library that an output loads only when it is tried (dlopen), so that
// every other output starts without it, and the functions the output calls
// looked up by name into its own table. It stays loaded to the end, as
// libsox's plugins do, since unloading it at the end gains nothing.
#pragma once

#include "owners.h"

#include <dlfcn.h>

class dynamic_library {
public:
    // Loads `file`; false when it is not there.
    bool load(const char* file)
    {
        handle_ = dlopen(file, RTLD_NOW | RTLD_LOCAL);
        return handle_ != nullptr || failed();
    }

    // Sets `function` to the library's `name`; false when it has none.
    template <typename F>
    bool find(const char* name, F& function)
    {
        function = reinterpret_cast<F>(dlsym(handle_, name));
        return function != nullptr || failed();
    }

    // What stopped it loading, if anything did.
    const char* why() const { return failure_.get(); }

private:
    bool failed()
    {
        failure_ = copy_of(dlerror());
        return false;
    }

    void* handle_ = nullptr;
    text failure_;
};
