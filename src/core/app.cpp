#include "core/app.hpp"

#include "core/registries.hpp"

namespace velkin {

AppContext::AppContext()
    : cancellations_(std::make_unique<InstallCancellationRegistry>()),
      updates_(std::make_unique<AppUpdateRegistry>()) {}

AppContext::~AppContext() = default;

}  // namespace velkin
