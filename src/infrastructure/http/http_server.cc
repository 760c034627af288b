/*
 * Runs an httplib server whose routes all lead to one handler. The constructor does the wiring;
 * after it, bind must succeed before serve, which blocks until stop is called from another thread.
 * An accepted connection passes through BoundedPool to a worker, where the request is copied into
 * the program's own type, handled, and the answer copied back. Handler and logger are called on
 * worker threads, so both must bear concurrent calls.
 */
#include "infrastructure/http/http_server.h"

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace tembro {
namespace {

/// A fixed set of worker threads with a bounded queue: when it is full, the
/// accepting thread waits, so connections beyond the bound stay in the kernel.
class BoundedPool : public httplib::TaskQueue {
 public:
  // The threads start in the constructor body, when the mutex and condition variables they use are
  // already initialised. With 8 workers and 64 queued, 72 connections are held before enqueue
  // waits.
  BoundedPool(std::size_t workers, std::size_t queued) : limit_(queued) {
    for (std::size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
  }

  void enqueue(std::function<void()> task) override {
    std::unique_lock<std::mutex> lock(mutex_);
    // Shutdown also ends this wait, so an accepting thread cannot stay stuck on a full queue; its
    // task is then queued beyond the limit.
    room_.wait(lock, [this] { return jobs_.size() < limit_ || shutdown_; });
    jobs_.push_back(std::move(task));
    ready_.notify_one();
  }

  void shutdown() override {
    {
      // The flag is set under the mutex so that a worker between testing its condition and falling
      // asleep cannot miss the wake-up. The joins come after the lock is released, since workers
      // need it to finish.
      std::lock_guard<std::mutex> lock(mutex_);
      shutdown_ = true;
    }
    ready_.notify_all();
    room_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

 private:
  void work() {
    while (true) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return !jobs_.empty() || shutdown_; });
        // Tested on the queue and not on shutdown_: tasks already queued are still run before a
        // worker ends.
        if (jobs_.empty()) return;
        task = std::move(jobs_.front());
        jobs_.pop_front();
      }
      // The slot is free once the task has left the queue, and the task runs without the lock so
      // other workers can go on.
      room_.notify_one();
      task();
    }
  }

  std::size_t limit_;
  std::vector<std::thread> threads_;
  std::deque<std::function<void()>> jobs_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable room_;
  bool shutdown_ = false;
};

HttpRequest request_of(const httplib::Request& req) {
  HttpRequest request;
  request.method = req.method;
  request.path = req.path;
  for (const auto& [name, value] : req.params) request.query.emplace_back(name, value);
  for (const auto& [name, value] : req.headers) request.headers.emplace_back(name, value);
  request.body = req.body;
  return request;
}

}  // namespace

struct HttpServer::Impl {
  HttpServerOptions options;
  Handler handler;
  Logger logger;
  httplib::Server server;
  int port = 0;
};

HttpServer::HttpServer(HttpServerOptions options, Handler handler, Logger logger) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  impl_->handler = std::move(handler);
  impl_->logger = std::move(logger);
  httplib::Server& server = impl_->server;
  const std::size_t workers = impl_->options.workers;
  const std::size_t queued = impl_->options.queued;
  // httplib takes ownership of the returned pool, calls its shutdown when listening ends and then
  // deletes it.
  server.new_task_queue = [workers, queued] { return new BoundedPool(workers, queued); };
  server.set_payload_max_length(impl_->options.max_body_bytes);
  server.set_read_timeout(impl_->options.read_timeout);
  server.set_write_timeout(impl_->options.write_timeout);
  // In seconds. A connection occupies its worker while it is open, so an idle one is let go soon.
  server.set_keep_alive_timeout(2);
  // Headers and body leave in separate writes: without this, the body waits
  // for the client's delayed acknowledgement of the headers, some 40 ms.
  server.set_tcp_nodelay(true);

  // Captures this, as the logger below does, which relies on HttpServer being neither copyable nor
  // movable.
  const auto serve = [this](const httplib::Request& req, httplib::Response& res) {
    const HttpResponse response = impl_->handler(request_of(req));
    res.status = response.status;
    for (const auto& [name, value] : response.headers) res.set_header(name, value);
    if (!response.content_type.empty()) {
      res.set_content(response.body, response.content_type);
    } else {
      // Without a content type the body is set directly, so no Content-Type header is made up for
      // it.
      res.body = response.body;
    }
  };
  const std::string any = ".*";
  // httplib sends HEAD requests through the GET routes too.
  server.Get(any, serve);
  server.Post(any, serve);
  server.Put(any, serve);
  server.Patch(any, serve);
  server.Delete(any, serve);
  server.Options(any, serve);
  // What the library answers on its own (a body too large, a request it cannot
  // read) gets a JSON body like every other answer.
  const httplib::Server::HandlerWithResponse fill_error = [](const httplib::Request&, httplib::Response& res) {
    // Error answers from the handler come through here as well; one that has a body is left as it
    // is.
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    const std::string detail = res.status == 413 ? "Request body too large" : "The request could not be read";
    res.set_content("{\"detail\":\"" + detail + "\"}", "application/json");
    return httplib::Server::HandlerResponse::Handled;
  };
  server.set_error_handler(fill_error);
  server.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
    // An empty std::function would throw when called, so having no logger is allowed.
    if (!impl_->logger) return;
    HttpRequest request;
    request.method = req.method;
    // The target still carries the query string; the logged request has just this and the method
    // filled in.
    request.path = req.target.empty() ? req.path : req.target;
    impl_->logger(request, res.status, res.body.size());
  });
}

HttpServer::~HttpServer() = default;

std::string HttpServer::bind() {
  // Port 0 lets the system choose; the chosen number is what port() reports. On failure
  // bind_to_any_port gives a negative number.
  if (impl_->options.port == 0) {
    impl_->port = impl_->server.bind_to_any_port(impl_->options.host);
    if (impl_->port <= 0) return "cannot listen on " + impl_->options.host;
    return {};
  }
  if (!impl_->server.bind_to_port(impl_->options.host, impl_->options.port)) {
    return "cannot listen on " + impl_->options.host + ":" + std::to_string(impl_->options.port);
  }
  impl_->port = impl_->options.port;
  return {};
}

int HttpServer::port() const { return impl_->port; }

bool HttpServer::serve() { return impl_->server.listen_after_bind(); }

void HttpServer::stop() { impl_->server.stop(); }

}  // namespace tembro
