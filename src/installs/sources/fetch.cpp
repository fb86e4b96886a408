/*
 * Opens an HTTP request through the platform layer and hands back the open response behind
 * FetchResponse, whose methods each forward to the underlying transfer. status_error_text words a
 * status that is not a success for the caller.
 */
#include "installs/sources/fetch.hpp"

#include "model/text.hpp"
#include "platform/http.hpp"

namespace velkin::installs {

namespace http = platform::http;

namespace {

class TransferResponse final : public FetchResponse {
public:
    explicit TransferResponse(std::unique_ptr<http::Transfer> t) : t_(std::move(t)) {}
    long status() const override { return t_->response().status; }
    const std::string& final_url() const override { return t_->response().final_url; }
    std::optional<std::string> header(std::string_view name) const override { return t_->response().header(name); }
    std::optional<std::uint64_t> content_length() const override { return t_->response().content_length; }
    Result<std::size_t> read(char* buffer, std::size_t capacity) override { return t_->read_into(buffer, capacity); }
    // The deadline is fixed from the moment of this call, not from the start of the transfer.
    void limit_body_time(std::chrono::milliseconds limit) override {
        t_->set_deadline(std::chrono::steady_clock::now() + limit);
    }

private:
    std::unique_ptr<http::Transfer> t_;
};

}  // namespace

Result<std::unique_ptr<FetchResponse>> fetch(const std::string& url, const FetchOptions& options,
                                             const std::string& origin) {
    http::Request request;
    request.url = url;
    request.user_agent = options.user_agent;
    // Packages carry no signature: https is their only protection.
    request.public_https_only = true;
    request.origin = origin;
    if (options.cancel) {
        // The flag is captured by value, so the check keeps polling the same flag after options
        // goes away.
        CancelFlag flag = options.cancel;
        request.canceled = [flag] { return flag->load(); };
    }
    auto t = http::open(std::move(request));
    if (!t) return t.error();
    return std::unique_ptr<FetchResponse>(std::make_unique<TransferResponse>(std::move(t.value())));
}

std::string status_error_text(long status, const std::string& url) {
    auto phrase = http::reason_phrase(static_cast<int>(status));
    // Statuses of 500 and up are server errors, 400 to 499 client errors, and anything else is
    // unexpected. A 404 gives "HTTP status client error (404 ...) for url (...)", with the phrase
    // present only where reason_phrase has one.
    std::string kind = status >= 500 ? "server error" : status >= 400 ? "client error" : "unexpected status";
    return "HTTP status " + kind + " (" + std::to_string(status) + (phrase ? " " + std::string(*phrase) : "") +
           ") for url (" + text::escape_controls(url) + ")";
}

}  // namespace velkin::installs
