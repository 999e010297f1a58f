/*
 * Performs one blocking HTTP/1.0 GET. The request text is built first, then resolve, connect,
 * write and a read loop run as a chain of asynchronous steps on a private io_context that Run
 * drives to the end. One deadline timer covers resolve and connect and is re-armed for the
 * exchange after connect; it and the optional stop descriptor end the exchange through Finish. The
 * body after a 200 response head is collected up to maxBody, and its size is returned once the
 * server closes; any failure gives -1.
 */
#include "launcher/stream/BlockingHttpGet.h"

#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <chrono>
#include <exception>

#include "launcher/stream/HttpResponseHead.h"
#include "platform/PollableStop.h"

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

constexpr std::string_view kHttpPrefix = "http://";

std::string WithoutHttpPrefix(std::string host) {
  const size_t at = host.find(kHttpPrefix);
  // The prefix is removed where it first occurs, not only at the start.
  if (at != std::string::npos) host.erase(at, kHttpPrefix.size());
  return host;
}

std::string BuildRequest(const std::string& host, int port, const std::string& path,
                         const std::string& authorization) {
  std::string text = "GET " + path + " HTTP/1.0\r\n";
  // Port 80 is left out of the Host header; port 8080 gives "Host: name:8080".
  text += "Host: " + host + (port == 80 ? std::string() : ":" + std::to_string(port)) + "\r\n";
  if (!authorization.empty()) text += "Authorization: Basic " + authorization + "\r\n";
  text += "Accept: */*\r\n";
  // With Connection: close over HTTP/1.0 the end of the stream marks the end of the body, which
  // ReadMore relies on.
  text += "Connection: close\r\n\r\n";
  return text;
}

// One GET on its own I/O context: each step is an asynchronous operation, and a
// deadline or the stop cancels whatever is in progress.
class Exchange {
 public:
  explicit Exchange(const HttpGetLimits& limits)
      : limits_(limits), resolver_(context_), socket_(context_), deadline_(context_), stopWatch_(context_) {}

  int64_t Run(const std::string& host, int port, const std::string& request, std::string& body) {
    // A stop already set returns before any socket is made, leaving body untouched.
    if (limits_.stop && limits_.stop->IsSet()) return -1;
    request_ = request;
    WatchStop();
    Arm(limits_.connectTimeoutMs);
    resolver_.async_resolve(host, std::to_string(port), [this](const error_code& error,
                                                               const tcp::resolver::results_type& results) {
      if (error) return Finish(-1);
      asio::async_connect(socket_, results, [this](const error_code& connectError, const tcp::endpoint&) {
        if (connectError) return Finish(-1);
        // Re-arming replaces the connect deadline: expires_after cancels the earlier wait, whose
        // handler then gets an error and does nothing.
        Arm(limits_.exchangeTimeoutMs);
        asio::async_write(socket_, asio::buffer(request_), [this](const error_code& writeError, size_t) {
          if (writeError) return Finish(-1);
          ReadMore();
        });
      });
    });
    // run returns once no work remains, which is after Finish has closed and cancelled everything
    // and the pending handlers have completed with errors.
    context_.run();
    // body is written only on success; after a failure it keeps what it held before.
    if (result_ >= 0) body = std::move(body_);
    return result_;
  }

 private:
  void WatchStop() {
    if (!limits_.stop || limits_.stop->Fd() < 0) return;
    // The descriptor is duplicated because stopWatch_ closes the one it owns; the caller's stays
    // open.
    const int fd = dup(limits_.stop->Fd());
    if (fd < 0) return;
    stopWatch_.assign(fd);
    stopWatch_.async_wait(asio::posix::stream_descriptor::wait_read, [this](const error_code& error) {
      // Readability of the stop descriptor ends the exchange; the cancellation from Finish arrives
      // as an error and is ignored.
      if (!error) Finish(-1);
    });
  }

  void Arm(uint32_t ms) {
    deadline_.expires_after(std::chrono::milliseconds(ms));
    deadline_.async_wait([this](const error_code& error) {
      if (!error) Finish(-1);
    });
  }

  void ReadMore() {
    socket_.async_read_some(asio::buffer(chunk_), [this](const error_code& error, size_t n) {
      // Bytes delivered together with an error or end of stream are taken first; a false Take
      // means Finish has run, so the loop stops.
      if (n > 0 && !Take(std::string_view(chunk_.data(), n))) return;
      // End of stream is success only after a whole head: a 200 response with an empty body
      // returns 0.
      if (error == asio::error::eof) return Finish(headSeen_ ? static_cast<int64_t>(body_.size()) : -1);
      if (error) return Finish(-1);
      ReadMore();
    });
  }

  // False once the exchange has ended.
  bool Take(std::string_view bytes) {
    if (headSeen_) return Append(bytes);
    head_.append(bytes);
    const ResponseHead head = ParseResponseHead(head_);
    // Head bytes accumulate across reads until ParseResponseHead can decide.
    if (head.status == FrameStatus::kIndeterminate) return true;
    if (head.status == FrameStatus::kBad || head.statusCode != 200) {
      Finish(-1);
      return false;
    }
    headSeen_ = true;
    // Bytes after the head in the same read start the body.
    return Append(std::string_view(head_).substr(head.length));
  }

  bool Append(std::string_view bytes) {
    // Example: with maxBody 1000 and 900 bytes held, a 200-byte read ends the exchange with -1
    // instead of storing part of it.
    if (body_.size() + bytes.size() > limits_.maxBody) {
      Finish(-1);
      return false;
    }
    body_.append(bytes);
    return true;
  }

  void Finish(int64_t result) {
    // Only the first outcome counts: a deadline expiring after a success cannot turn it into -1.
    if (finished_) return;
    finished_ = true;
    result_ = result;
    error_code ignored;
    resolver_.cancel();
    socket_.close(ignored);
    deadline_.cancel();
    stopWatch_.close(ignored);
  }

  HttpGetLimits limits_;
  asio::io_context context_;
  tcp::resolver resolver_;
  tcp::socket socket_;
  asio::steady_timer deadline_;
  asio::posix::stream_descriptor stopWatch_;
  std::string request_;
  std::array<char, 64 * 1024> chunk_{};
  std::string head_;
  std::string body_;
  bool headSeen_ = false;
  bool finished_ = false;
  int64_t result_ = -1;
};

int64_t Get(const std::string& host, int port, const std::string& path, const std::string& authorization,
            std::string& body, const HttpGetLimits& limits) {
  try {
    const std::string name = WithoutHttpPrefix(host);
    Exchange exchange(limits);
    return exchange.Run(name, port, BuildRequest(name, port, path, authorization), body);
  } catch (const std::exception&) {
    return -1;
  }
}

}  // namespace

int64_t HttpGet(const std::string& host, int port, const std::string& path, std::string& body,
                const HttpGetLimits& limits) {
  // An empty authorization leaves the Authorization header out.
  return Get(host, port, path, std::string(), body, limits);
}

int64_t HttpGetWithBasicAuth(const std::string& host, int port, const std::string& path,
                             const std::string& authorization, std::string& body, const HttpGetLimits& limits) {
  return Get(host, port, path, authorization, body, limits);
}
