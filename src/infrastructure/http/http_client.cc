/*
 * Sends requests to one base URL over a kept httplib connection and turns the outcome into either
 * a response or a failure text. The base URL is split once, in the constructor, into an origin to
 * connect to and a prefix put before each request path. send encodes the target itself, takes the
 * mutex for the exchange, then copies httplib's result into the port's own types.
 */
#include "infrastructure/http/http_client.h"

#include <httplib.h>

#include <mutex>
#include <utility>

namespace tembro {
namespace {

struct BaseUrl {
  std::string origin;  // scheme://host[:port]
  std::string prefix;  // "" or "/api", without a final slash
};

std::optional<BaseUrl> split_base_url(std::string_view url) {
  std::size_t scheme_end = 0;
  if (url.starts_with("http://")) {
    scheme_end = 7;
  } else if (url.starts_with("https://")) {
    scheme_end = 8;
  } else {
    return std::nullopt;
  }
  if (url.find_first_of("?# ") != std::string_view::npos) return std::nullopt;
  const std::size_t slash = url.find('/', scheme_end);
  BaseUrl base;
  base.origin = std::string(url.substr(0, slash));
  if (base.origin.size() == scheme_end) return std::nullopt;
  if (slash != std::string_view::npos) base.prefix = std::string(url.substr(slash));
  while (!base.prefix.empty() && base.prefix.back() == '/') base.prefix.pop_back();
  return base;
}

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

/// Percent-encodes every byte but the unreserved ones and those in `keep`.
std::string percent_encode(std::string_view text, std::string_view keep = {}) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // A plain char may be negative, which would make the shift below index outside kHex. The two
    // bytes of "é" give "%C3%A9".
    const auto byte = static_cast<unsigned char>(c);
    if (is_unreserved(byte) || keep.find(c) != std::string_view::npos) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

// Whole seconds read as seconds, the rest as milliseconds: 5000 gives "5 s", 1500 gives "1500 ms".
std::string seconds_text(std::chrono::milliseconds timeout) {
  const auto ms = timeout.count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  return std::to_string(ms) + " ms";
}

}  // namespace

std::string base_url_problem(std::string_view base_url) {
  if (!split_base_url(base_url)) {
    return "--base-url must be an http:// or https:// URL with a host and no query, got '" + std::string(base_url) +
           "'.";
  }
  return {};
}

struct HttpClient::Impl {
  BaseUrl base;
  std::chrono::milliseconds timeout;
  std::mutex mutex;  // one request at a time over the kept connection
  std::unique_ptr<httplib::Client> client;
};

HttpClient::HttpClient(std::string base_url, std::chrono::milliseconds timeout) : impl_(std::make_unique<Impl>()) {
  // A URL that does not split is kept whole as the origin with no prefix; callers check it with
  // base_url_problem first.
  impl_->base = split_base_url(base_url).value_or(BaseUrl{base_url, {}});
  impl_->timeout = timeout;
  impl_->client = std::make_unique<httplib::Client>(impl_->base.origin);
  httplib::Client& client = *impl_->client;
  const time_t sec = static_cast<time_t>(timeout.count() / 1000);
  // The remainder in microseconds: 1500 ms becomes 1 s and 500000 us.
  const time_t usec = static_cast<time_t>((timeout.count() % 1000) * 1000);
  client.set_connection_timeout(sec, usec);
  client.set_read_timeout(sec, usec);
  client.set_write_timeout(sec, usec);
  client.set_keep_alive(true);
  // A request with a body is written in two parts; see the server.
  client.set_tcp_nodelay(true);
  // Paths and queries are encoded here, once.
  client.set_url_encode(false);
}

HttpClient::~HttpClient() = default;

HttpClientAnswer HttpClient::send(const HttpRequest& request) const {
  httplib::Request out;
  out.method = request.method;
  // The path must arrive unencoded, since a "%" in it becomes "%25". Slashes stay as separators
  // here, but in query names and values they become "%2F".
  out.path = impl_->base.prefix + percent_encode(request.path, "/");
  char separator = '?';
  for (const auto& [name, value] : request.query) {
    out.path += separator + percent_encode(name) + "=" + percent_encode(value);
    separator = '&';
  }
  for (const auto& [name, value] : request.headers) out.headers.emplace(name, value);
  out.body = request.body;

  // Taken once the request is built and held until return, so concurrent calls of send queue up
  // for the single connection.
  std::lock_guard<std::mutex> lock(impl_->mutex);
  httplib::Result result = impl_->client->send(out);
  HttpClientAnswer answer;
  // Empty only when no HTTP response came back. A 404 or 500 is a response like any other and
  // takes the path below.
  if (!result) {
    const std::string where = impl_->base.origin + impl_->base.prefix;
    switch (result.error()) {
      case httplib::Error::Connection:
        answer.failure = "could not connect to " + where;
        break;
      case httplib::Error::ConnectionTimeout:
        answer.failure = "no connection to " + where + " within " + seconds_text(impl_->timeout);
        break;
      case httplib::Error::Read:
        answer.failure =
            "no complete answer from " + where + " within " + seconds_text(impl_->timeout) + " (timeout or closed)";
        break;
      case httplib::Error::Write:
        answer.failure = "the request could not be sent to " + where;
        break;
      default:
        answer.failure = "no answer from " + where + " (" + httplib::to_string(result.error()) + ")";
    }
    return answer;
  }
  HttpResponse response;
  response.status = result->status;
  response.content_type = result->get_header_value("Content-Type");
  // A header that occurs several times stays several entries.
  for (const auto& [name, value] : result->headers) response.headers.emplace_back(name, value);
  response.body = result->body;
  answer.response = std::move(response);
  return answer;
}

}  // namespace tembro
