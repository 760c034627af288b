#pragma once

#include <optional>
#include <string>

#include "core/models/http_exchange.h"

namespace tembro {

/// What came back for one request: the answer, or why none came.
struct HttpClientAnswer {
  std::optional<HttpResponse> response;
  /// Empty when a response came; else what went wrong, worded for the user
  /// ("could not connect to ...", "no answer within 5 s").
  std::string failure;
};

/// What services need to call a running HTTP server. One port serves one base
/// URL; requests name paths below it.
class HttpClientPort {
 public:
  virtual ~HttpClientPort() = default;
  /// Sends the request and waits for the whole answer. `request.path` is
  /// decoded and relative to the base URL; path segments and query values are
  /// encoded on the way out. The answer's headers keep the server's letter case;
  /// `content_type` holds its Content-Type, empty when it sent none.
  virtual HttpClientAnswer send(const HttpRequest& request) const = 0;
};

}  // namespace tembro
