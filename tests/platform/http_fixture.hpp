#pragma once
// What the HTTP client's tests share: a fixture that starts with no proxy
// variable and no host override set, whatever the environment running the
// tests holds; and for requests through a proxy, the routes' own request, a
// Basic credential and a port nothing listens on.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fixtures/env_sandbox.hpp"
#include "fixtures/proxy_fake.hpp"
#include "platform/http.hpp"

namespace velkin::platform::http::http_fixture {

class NoProxyEnvTest : public ::testing::Test {
protected:
    void SetUp() override {
        env.set("VELKIN_HOST_OVERRIDES", std::nullopt);
        for (const char* name : ::velkin::test_support::kProxyVariables) env.set(name, std::nullopt);
    }
    ::velkin::test_support::EnvSandbox env;
};

class HttpProxyTest : public NoProxyEnvTest {
protected:
    // As the package, release and resource page routes ask.
    static Result<FullResponse> get(const std::string& url) {
        Request request;
        request.url = url;
        request.public_https_only = true;
        return fetch(std::move(request));
    }
};

// "user:secret" as a Basic credential.
constexpr const char* kBasicUserSecret = "Proxy-Authorization: Basic dXNlcjpzZWNyZXQ=";

// A port nothing listens on, on `loopback`.
inline int closed_port(const char* loopback = "127.0.0.1") {
    ::velkin::test_support::ProxyFake gone(::velkin::test_support::ProxyFake::Script{}, loopback);
    return gone.port();
}

}  // namespace velkin::platform::http::http_fixture
