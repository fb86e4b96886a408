#pragma once
#include <string>
#include <string_view>

namespace velkin {

// Where progress events go: the window's page, the test bridge's event
// stream, or standard error in the headless invoker.
class EventSink {
public:
    virtual ~EventSink() = default;
    // `payload_json` is compact JSON text.
    virtual void emit(std::string_view event, const std::string& payload_json) = 0;
};

class NullEventSink final : public EventSink {
public:
    void emit(std::string_view, const std::string&) override {}
};

}  // namespace velkin
