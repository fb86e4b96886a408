/*
 * ObsDetectionState is a plain record, and its RecordTraits table pairs each JSON key with the
 * member of the same name so the shared record code can read and write it.
 */
#pragma once
// What OBS detection and validation report to the page.

#include <string>
#include <tuple>

#include "model/record.hpp"
#include "model/target_platform.hpp"

namespace velkin::model {

struct ObsDetectionState {
    // Starts as the build's target platform, so a state built without input already names it.
    std::string platform = std::string(kTargetPlatform);
    OptString storedPath;
    OptString detectedPath;
    OptString obsVersion;
    OptString installTargetPath;
    OptString installTargetLabel;
    OptString validationKind;
    bool isValid = false;
    bool isSupported = false;
    bool requiresManualSelection = false;
    std::string message;
    StringList checkedPaths;
    // Defaulted equality compares every member, the list of checked paths included.
    bool operator==(const ObsDetectionState&) const = default;
};

template <>
struct RecordTraits<ObsDetectionState> {
    static constexpr std::string_view name = "ObsDetectionState";
    using R = ObsDetectionState;
    // The six OptString members are the optional entries, and the other six members are required.
    static constexpr auto fields = std::make_tuple(
        required("platform", &R::platform), optional("storedPath", &R::storedPath),
        optional("detectedPath", &R::detectedPath), optional("obsVersion", &R::obsVersion),
        optional("installTargetPath", &R::installTargetPath), optional("installTargetLabel", &R::installTargetLabel),
        optional("validationKind", &R::validationKind), required("isValid", &R::isValid),
        required("isSupported", &R::isSupported), required("requiresManualSelection", &R::requiresManualSelection),
        required("message", &R::message), required("checkedPaths", &R::checkedPaths));
};

}  // namespace velkin::model
