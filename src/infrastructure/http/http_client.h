#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "core/ports/http_client.h"

namespace tembro {

/// Why a base URL cannot be used (`http://` or `https://`, a host, an optional
/// port and path prefix, no query or fragment); empty when it can.
std::string base_url_problem(std::string_view base_url);

/// The HTTP client `test` calls a server through: one connection, kept open
/// between requests, with the same timeout for connecting, sending and reading.
class HttpClient final : public HttpClientPort {
 public:
  /// `base_url` must pass base_url_problem.
  HttpClient(std::string base_url, std::chrono::milliseconds timeout);
  ~HttpClient() override;
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  HttpClientAnswer send(const HttpRequest& request) const override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tembro
