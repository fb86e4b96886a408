#pragma once
// A shared library opened by its soname when first needed rather than
// linked: the libraries only some commands use (HTTP, archives) would
// otherwise be loaded, with all they pull in, on every start.

#include <string>

namespace velkin::platform {

class DynLib {
public:
    // Opens the library now. It is never closed, so bound functions stay
    // valid for the life of the process. With `only_if_loaded`, a library
    // the process has not loaded yet (as another's dependency) stays unloaded.
    explicit DynLib(const char* soname, bool only_if_loaded = false);

    bool loaded() const { return handle_ != nullptr; }
    // Why the library could not be opened or bound; empty while all is well.
    const std::string& failure() const { return failure_; }

    // The named symbol, or nullptr.
    void* symbol(const char* name) const;

    // Binds pairs of (name, function pointer): bind("f", api.f, "g", api.g).
    // False, with failure() set, when the library did not open or lacks one.
    template <class... Pairs>
    bool bind(Pairs&... pairs) {
        return loaded() && bind_each(pairs...);
    }

private:
    bool bind_each() { return true; }
    template <class F, class... Rest>
    bool bind_each(const char* name, F& to, Rest&... rest) {
        to = reinterpret_cast<F>(symbol(name));
        if (!to) {
            failure_ = soname_ + " lacks a function this program needs";
            return false;
        }
        return bind_each(rest...);
    }

    std::string soname_;
    void* handle_ = nullptr;
    std::string failure_;
};

}  // namespace velkin::platform
