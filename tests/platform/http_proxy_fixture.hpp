#pragma once
// What the tests of requests through a proxy share: a fixture that starts
// with no proxy variable and no host override set, the route's own request,
// and a port nothing listens on.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fixtures/env_sandbox.hpp"
#include "fixtures/proxy_fake.hpp"
#include "platform/http.hpp"

namespace velkin::platform::http::proxy_fixture {

class HttpProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        env.set("VELKIN_HOST_OVERRIDES", std::nullopt);
        for (const char* name : ::velkin::test_support::kProxyVariables) env.set(name, std::nullopt);
    }
    // As the package, release and resource page routes ask.
    static Result<FullResponse> get(const std::string& url) {
        Request request;
        request.url = url;
        request.public_https_only = true;
        return fetch(std::move(request));
    }
    ::velkin::test_support::EnvSandbox env;
};

// "user:secret" as a Basic credential.
constexpr const char* kBasicUserSecret = "Proxy-Authorization: Basic dXNlcjpzZWNyZXQ=";

// A port nothing listens on, on `loopback`.
inline int closed_port(const char* loopback = "127.0.0.1") {
    ::velkin::test_support::ProxyFake gone(::velkin::test_support::ProxyFake::Script{}, loopback);
    return gone.port();
}

}  // namespace velkin::platform::http::proxy_fixture
