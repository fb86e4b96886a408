/*
 * Reads commands from standard input one line at a time and calls the dispatcher for each in turn.
 * Each reply or rejection is printed as one JSON line. A failed parse or call sets the exit code
 * to 1 without stopping the loop.
 */
#include "velkin-invoke/session.hpp"

#include <cstdio>
#include <iostream>
#include <string>

#include "output.hpp"

namespace velkin::tools {

namespace {

void print_rejection(const std::string& text) {
    std::string line = "error: ";
    json::append_quoted(line, text);
    invoke::print_json(stdout, line);
}

}  // namespace

int run_session(Dispatcher& dispatcher) {
    bool all_ok = true;
    std::string line;
    while (std::getline(std::cin, line)) {
        // Strips a carriage return so that CRLF input reads like LF.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Lines of only spaces and tabs are skipped and do not affect the exit code.
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        auto space = line.find(' ');
        std::string name = line.substr(0, space);
        json::Value args = json::Value::object();
        if (space != std::string::npos && line.find_first_not_of(" \t", space) != std::string::npos) {
            try {
                args = invoke::read_args(std::string_view(line).substr(space + 1));
            } catch (const json::ReadError& e) {
                print_rejection("the arguments are not valid JSON: " + e.text());
                all_ok = false;
                continue;
            }
        }
        Reply reply = dispatcher.call(name, std::move(args));  // waits for a task's answer
        if (!reply.ok) {
            print_rejection(reply.body);
            all_ok = false;
            continue;
        }
        try {
            // A body that parses is dumped again in compact form; otherwise it is printed
            // unchanged.
            invoke::print_json(stdout, json::Value::parse(reply.body).dump());
        } catch (const std::exception&) {
            invoke::print_json(stdout, reply.body);
        }
    }
    return all_ok ? 0 : 1;
}

}  // namespace velkin::tools
