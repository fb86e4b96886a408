/*
 * Builds AppContext's two registries and destroys them where both types are complete.
 */
#include "core/app.hpp"

#include "core/registries.hpp"

namespace velkin {

AppContext::AppContext()
    : runs_(std::make_unique<RunRegistry>()),
      updates_(std::make_unique<AppUpdateRegistry>()) {}

AppContext::~AppContext() = default;

}  // namespace velkin
