#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tembro {

/// An HTTP request as a server hands it over: the path decoded, the query as
/// name and value pairs in the order they came (a name may repeat), header
/// names in any letter case.
struct HttpRequest {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> query;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

/// The answer to send: status, headers beside the content type, and the body.
struct HttpResponse {
  int status = 200;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

}  // namespace tembro
