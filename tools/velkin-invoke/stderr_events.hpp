#pragma once
// Events of a headless run: one JSON line each on standard error.

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "core/events.hpp"
#include "model/json.hpp"
#include "output.hpp"

namespace velkin::invoke {

class StderrEvents final : public EventSink {
public:
    void emit(std::string_view event, const std::string& payload_json) override {
        std::string line = "{\"event\":";
        json::append_quoted(line, event);
        line += ",\"payload\":" + payload_json + "}";
        std::lock_guard lk(m_);
        print_json(stderr, line);
    }

private:
    std::mutex m_;
};

}  // namespace velkin::invoke
