#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "core/models/http_exchange.h"

namespace tembro {

/// How the server listens and what it bears.
struct HttpServerOptions {
  std::string host = "127.0.0.1";
  int port = 4010;
  /// Larger bodies are answered with 413 unread.
  std::size_t max_body_bytes = 1024 * 1024;
  std::chrono::seconds read_timeout{5};
  std::chrono::seconds write_timeout{5};
  /// Connections served at once; the next `queued` wait, and further ones wait
  /// in the kernel's accept queue.
  std::size_t workers = 8;
  std::size_t queued = 64;
};

/// An HTTP/1.1 server that hands every request, whatever its method and path,
/// to one handler. The handler runs on several threads at once.
class HttpServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;
  /// Called once per answered request with the request, its status and the body size.
  using Logger = std::function<void(const HttpRequest&, int status, std::size_t body_bytes)>;

  HttpServer(HttpServerOptions options, Handler handler, Logger logger);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  /// Binds the address; an empty text on success, else what went wrong.
  std::string bind();
  /// The bound port (the chosen one when the options asked for port 0).
  int port() const;
  /// Serves until stop() is called from another thread; false when it could not serve.
  bool serve();
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tembro
