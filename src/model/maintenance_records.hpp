#pragma once
// The reply of the maintenance commands (diagnostics export, cache clearing, reset).

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "model/record.hpp"

namespace velkin::model {

struct MaintenanceResponse {
    std::string message;
    OptString path;
    std::optional<std::uint64_t> count;
};

template <>
struct RecordTraits<MaintenanceResponse> {
    static constexpr std::string_view name = "MaintenanceResponse";
    using R = MaintenanceResponse;
    static constexpr auto fields =
        std::make_tuple(required("message", &R::message), optional("path", &R::path), optional("count", &R::count));
};

}  // namespace velkin::model
