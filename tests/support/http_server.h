// tests/support/http_server.h - a scripted HTTP/1.1 server on 127.0.0.1 for the tests that fetch.
// Plain or TLS; answers each request target with its scripted response and records every
// request and TLS ClientHello. Bounded: it stops in its destructor or when its lifetime ends.
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

struct ScriptedResponse {
  std::string status = "200 OK";  // the status line after "HTTP/1.1 ", sent exactly as given
  std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
  std::string body;
  bool gzip = false;  // body sent gzip-compressed, with Content-Encoding: gzip
  std::chrono::milliseconds stall_before_headers{0};
  std::chrono::milliseconds stall_before_body{0};  // after the header block has gone out
  size_t body_before_stall = 0;                    // bytes of the body sent with the header block
  std::chrono::milliseconds trickle{0};  // when set, the body goes out one byte at a time, this far apart
  /// When not empty, sent instead of everything above; then the connection is closed.
  std::string raw;
};

struct RecordedRequest {
  int connection = 0;                     // 1 for the first connection accepted, 2 for the next, ...
  std::string request_line;               // e.g. "GET /feed HTTP/1.1"
  std::string target;                     // e.g. "/feed?x=1"
  std::vector<std::string> header_lines;  // as received, in order, without line ends
  /// The value of the first header field called `name` (any case), trimmed; nullopt if absent.
  std::optional<std::string> Header(std::string_view name) const;
};

/// What a client offered in its TLS ClientHello.
struct TlsHello {
  int connection = 0;
  std::string server_name;            // the SNI host name; "" when none was sent
  std::vector<std::string> alpn;      // offered application protocols, in order
  std::vector<std::string> versions;  // offered protocol versions, e.g. "TLSv1.3"
};

struct HttpServerOptions {
  std::string cert_path;  // with key_path: serve HTTPS with this certificate
  std::string key_path;
  int max_tls_version = 0;  // e.g. TLS1_2_VERSION; 0 leaves OpenSSL's maximum
  uint16_t port = 0;        // 0 picks a free one
  std::chrono::seconds lifetime{60};
  std::string tls12_ciphers{};  // the TLS 1.2 suites offered, e.g. "ECDHE-ECDSA-AES128-SHA256"; "" for all
};

class HttpServer {
 public:
  /// Listens on 127.0.0.1 on a free port; a setup failure is reported as a test failure.
  explicit HttpServer(HttpServerOptions options = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  /// "" once listening, else why not.
  const std::string& error() const { return error_; }
  int port() const { return port_; }
  /// "http://127.0.0.1:PORT" + target ("https://..." for a TLS server).
  std::string Url(std::string_view target) const;
  /// Answers `target` (matched with its query, then without it) with `response` from now on.
  void Route(std::string target, ScriptedResponse response);
  /// Every request received so far, in arrival order.
  std::vector<RecordedRequest> Requests() const;
  std::vector<TlsHello> Hellos() const;
  int Connections() const { return connections_.load(); }

 private:
  void AcceptLoop();
  void Serve(int fd, int connection);
  bool Stopping() const;
  ScriptedResponse Lookup(const std::string& target) const;
  static int OnClientHello(SSL* ssl, int* alert, void* arg);

  std::string error_;
  bool tls_ = false;
  int port_ = 0;
  int listen_fd_ = -1;
  SSL_CTX* ssl_ctx_ = nullptr;
  std::chrono::steady_clock::time_point end_of_life_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread acceptor_;
  mutable std::mutex mu_;  // guards everything below
  std::vector<std::thread> workers_;
  std::map<std::string, ScriptedResponse> routes_;
  std::vector<RecordedRequest> requests_;
  std::vector<TlsHello> hellos_;
};

/// `data` as one gzip member (the server's compression, exposed for comparisons).
std::string GzipCompress(std::string_view data);

/// A 127.0.0.1 port that refuses connections for as long as the object lives.
class DeadPort {
 public:
  DeadPort();
  ~DeadPort();
  DeadPort(const DeadPort&) = delete;
  DeadPort& operator=(const DeadPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};
