// tests/support/http_server.cc - the scripted server: non-blocking sockets, poll, OpenSSL.
#include "tests/support/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/ascii.h"

namespace {

using Clock = std::chrono::steady_clock;

// Short ticks let every wait notice a stopping server quickly.
constexpr auto kTick = std::chrono::milliseconds(20);
// Bounds the handshake, each single read and each WriteAll call. Serve takes a fresh deadline for
// every read, so a slow client that keeps sending is not cut off.
constexpr auto kIdleTimeout = std::chrono::seconds(10);
// Compared before the newest bytes are appended, so the buffer can pass this by up to one
// 16384-byte read. It applies while a request head is collected.
constexpr size_t kMaxRequestBytes = 1 << 20;

// Takes the oldest entry off the calling thread's OpenSSL error queue; an empty queue leaves the
// preset text.
std::string OpensslReason() {
  char buf[256] = "unknown error";
  if (unsigned long code = ERR_get_error()) ERR_error_string_n(code, buf, sizeof buf);
  return buf;
}

// Any value not listed comes out as hex, e.g. 0x0a0a as "0x0a0a", so reserved values a client
// offers still show up in the recorded hello.
std::string TlsVersionName(unsigned version) {
  switch (version) {
    case 0x0304:
      return "TLSv1.3";
    case 0x0303:
      return "TLSv1.2";
    case 0x0302:
      return "TLSv1.1";
    case 0x0301:
      return "TLSv1";
  }
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%04x", version);
  return buf;
}

bool HasHeader(const ScriptedResponse& r, std::string_view name) {
  for (const auto& [n, v] : r.headers) {
    if (EqualsIgnoreAsciiCase(n, name)) return true;
  }
  return false;
}

// One accepted connection, plain or TLS, on a non-blocking socket.
class Conn {
 public:
  // Takes over `fd` and `ssl` (null for plain HTTP) and releases both in the destructor. `stop` is
  // only referenced and must outlive the connection; ~HttpServer ensures that by joining the
  // workers.
  Conn(int fd, SSL* ssl, const std::atomic<bool>& stop, Clock::time_point end_of_life)
      : fd_(fd), ssl_(ssl), stop_(stop), end_of_life_(end_of_life) {}
  // The order matters: the closing TLS message still needs the socket. SSL_free leaves a
  // descriptor set with SSL_set_fd open, hence the separate close.
  ~Conn() {
    if (ssl_) {
      SSL_shutdown(ssl_);  // best effort: the peer may be gone already
      SSL_free(ssl_);
    }
    close(fd_);
  }

  bool Stopping() const { return stop_.load() || Clock::now() >= end_of_life_; }

  // Waits for `events` on the socket; false on stop or when `deadline` passes.
  bool Wait(short events, Clock::time_point deadline) const {
    while (!Stopping() && Clock::now() < deadline) {
      pollfd p{fd_, events, 0};
      int n = poll(&p, 1, static_cast<int>(kTick.count()));
      // Also true when poll reports only an error or hang-up. The caller then repeats its read or
      // write, and that call tells what happened.
      if (n > 0) return true;
      if (n < 0 && errno != EINTR) return false;
    }
    return false;
  }

  // Sleeps for `d` unless the server stops first; false when it did.
  bool Sleep(std::chrono::milliseconds d) const {
    const auto until = Clock::now() + d;
    while (Clock::now() < until) {
      if (Stopping()) return false;
      // Capped at the time left, so a 5 ms pause is not stretched to a full tick.
      std::this_thread::sleep_for(std::min<Clock::duration>(kTick, until - Clock::now()));
    }
    return !Stopping();
  }

  // Repeats SSL_accept until it completes, waiting for whichever direction it asks for. One
  // deadline covers all rounds. OnClientHello runs inside these calls, on the worker's thread.
  bool Handshake() {
    const auto deadline = Clock::now() + kIdleTimeout;
    for (;;) {
      int rc = SSL_accept(ssl_);
      if (rc == 1) return true;
      int err = SSL_get_error(ssl_, rc);
      if (err == SSL_ERROR_WANT_READ) {
        if (!Wait(POLLIN, deadline)) return false;
      } else if (err == SSL_ERROR_WANT_WRITE) {
        if (!Wait(POLLOUT, deadline)) return false;
      } else {
        ERR_clear_error();
        return false;
      }
    }
  }

  // Bytes read (> 0), or 0 on end of stream, error, stop or time-out.
  size_t Read(char* buf, size_t n, Clock::time_point deadline) {
    for (;;) {
      if (ssl_) {
        size_t got = 0;
        if (SSL_read_ex(ssl_, buf, n, &got) == 1) return got;
        // SSL_read_ex reports failure as 0, so that constant stands for its return value here.
        int err = SSL_get_error(ssl_, 0);
        if (err == SSL_ERROR_WANT_READ) {
          if (!Wait(POLLIN, deadline)) return 0;
        } else if (err == SSL_ERROR_WANT_WRITE) {
          // A TLS read can need to send protocol data first, just as a write can need to receive
          // some.
          if (!Wait(POLLOUT, deadline)) return 0;
        } else {
          ERR_clear_error();
          return 0;
        }
      } else {
        ssize_t got = recv(fd_, buf, n, 0);
        if (got > 0) return static_cast<size_t>(got);
        // Zero means the peer closed its side. EAGAIN and EINTR both go on to wait and then try
        // again.
        if (got == 0 || (errno != EAGAIN && errno != EINTR)) return 0;
        if (!Wait(POLLIN, deadline)) return 0;
      }
    }
  }

  // One deadline covers the whole of `data`, but it and the stop flag are looked at only when a
  // write has to wait.
  bool WriteAll(std::string_view data) {
    const auto deadline = Clock::now() + kIdleTimeout;
    while (!data.empty()) {
      if (ssl_) {
        size_t put = 0;
        // After a "want" result OpenSSL expects the retry to pass the same data and length. `data`
        // shrinks only on success, which keeps that rule.
        if (SSL_write_ex(ssl_, data.data(), data.size(), &put) == 1) {
          data.remove_prefix(put);
          continue;
        }
        int err = SSL_get_error(ssl_, 0);
        if (err == SSL_ERROR_WANT_WRITE) {
          if (!Wait(POLLOUT, deadline)) return false;
        } else if (err == SSL_ERROR_WANT_READ) {
          if (!Wait(POLLIN, deadline)) return false;
        } else {
          ERR_clear_error();
          return false;
        }
      } else {
        // Without MSG_NOSIGNAL a peer that has hung up would raise SIGPIPE; with it the call fails
        // and the function returns false.
        ssize_t put = send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
        if (put > 0) {
          data.remove_prefix(static_cast<size_t>(put));
        } else if (put < 0 && (errno == EAGAIN || errno == EINTR)) {
          if (!Wait(POLLOUT, deadline)) return false;
        } else {
          return false;
        }
      }
    }
    return true;
  }

 private:
  int fd_;
  SSL* ssl_;
  const std::atomic<bool>& stop_;
  Clock::time_point end_of_life_;
};

// The body at once, or a byte at a time `trickle` apart; false when the peer or the server stops.
bool WriteBody(Conn& conn, std::string_view body, std::chrono::milliseconds trickle) {
  if (trickle.count() == 0) return conn.WriteAll(body);
  for (size_t i = 0; i < body.size(); ++i) {
    // The pause comes between bytes, not before the first: 3 bytes at 50 ms apart take about 100
    // ms.
    if ((i > 0 && !conn.Sleep(trickle)) || !conn.WriteAll(body.substr(i, 1))) return false;
  }
  return true;
}

}  // namespace

// The first matching line wins and lines without a colon are skipped. "X-A:" gives an empty
// string, while a field that was not sent gives nullopt.
std::optional<std::string> RecordedRequest::Header(std::string_view name) const {
  for (const std::string& line : header_lines) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    if (EqualsIgnoreAsciiCase(std::string_view(line).substr(0, colon), name)) {
      return std::string(TrimAsciiSpace(std::string_view(line).substr(colon + 1)));
    }
  }
  return std::nullopt;
}

std::string GzipCompress(std::string_view data) {
  z_stream z{};
  // 15 + 16: the largest window, wrapped as gzip rather than zlib.
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    ADD_FAILURE() << "deflateInit2 failed";
    return "";
  }
  // deflateBound is the upper limit for compressing everything in one call, so a single deflate
  // with Z_FINISH is enough and the string is cut to the real size afterwards.
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) ADD_FAILURE() << "deflate did not finish";
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

HttpServer::HttpServer(HttpServerOptions options)
    : tls_(!options.cert_path.empty()), end_of_life_(Clock::now() + options.lifetime) {
  if (tls_) {
    ssl_ctx_ = SSL_CTX_new(TLS_server_method());
    // The chain stops at the first step that fails, so a null context is never used. The version
    // cap and cipher list are applied only when the options set them.
    if (ssl_ctx_ == nullptr || SSL_CTX_use_certificate_chain_file(ssl_ctx_, options.cert_path.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ssl_ctx_, options.key_path.c_str(), SSL_FILETYPE_PEM) != 1 ||
        (options.max_tls_version != 0 &&
         SSL_CTX_set_max_proto_version(ssl_ctx_, options.max_tls_version) != 1) ||
        (!options.tls12_ciphers.empty() &&
         SSL_CTX_set_cipher_list(ssl_ctx_, options.tls12_ciphers.c_str()) != 1)) {
      error_ = "TLS setup: " + OpensslReason();
    } else {
      SSL_CTX_set_client_hello_cb(ssl_ctx_, &HttpServer::OnClientHello, this);
    }
  }
  if (error_.empty()) {
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // With port 0 the kernel picks a free port; getsockname then writes the real one back into
    // `addr`.
    addr.sin_port = htons(options.port);
    socklen_t len = sizeof addr;
    if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listen_fd_, 64) != 0 ||
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      error_ = std::string("listen on 127.0.0.1: ") + std::strerror(errno);
    } else {
      port_ = ntohs(addr.sin_port);
    }
  }
  if (!error_.empty()) {
    ADD_FAILURE() << "test server: " << error_;
    return;
  }
  // Started last, because the thread reads the listening socket and TLS context without a lock.
  // The socket is already listening, so a client may connect as soon as the constructor returns.
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

HttpServer::~HttpServer() {
  stop_ = true;
  if (acceptor_.joinable()) acceptor_.join();
  // The acceptor has stopped, so no worker is added from here on.
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Moved out under the lock but joined without it: a worker may still need mu_ to record a
    // request or look up a route, and joining while holding it would deadlock.
    workers.swap(workers_);
  }
  for (std::thread& t : workers) t.join();
  // Still open only when setup failed after the socket was made; otherwise AcceptLoop has closed
  // it and set -1.
  if (listen_fd_ >= 0) close(listen_fd_);
  if (ssl_ctx_) SSL_CTX_free(ssl_ctx_);
}

std::string HttpServer::Url(std::string_view target) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + std::string(target);
}

// Replaces an earlier response for the same target. It may be called while the server runs: an
// answer in progress works on its own copy from Lookup.
void HttpServer::Route(std::string target, ScriptedResponse response) {
  std::lock_guard<std::mutex> lock(mu_);
  routes_[std::move(target)] = std::move(response);
}

std::vector<RecordedRequest> HttpServer::Requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

std::vector<TlsHello> HttpServer::Hellos() const {
  std::lock_guard<std::mutex> lock(mu_);
  return hellos_;
}

bool HttpServer::Stopping() const { return stop_.load() || Clock::now() >= end_of_life_; }

ScriptedResponse HttpServer::Lookup(const std::string& target) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = routes_.find(target);
  // The full target has precedence, then the part before the query: "/a?x=1" falls back to "/a".
  if (it == routes_.end()) it = routes_.find(target.substr(0, target.find('?')));
  if (it != routes_.end()) return it->second;
  ScriptedResponse missing;
  missing.status = "404 Not Found";
  missing.body = "no route\n";
  return missing;
}

void HttpServer::AcceptLoop() {
  // A peer that hangs up must not kill the test process with SIGPIPE: OpenSSL writes
  // with plain write(). The mask is inherited by every worker started from here.
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, nullptr);
  while (!Stopping()) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(kTick.count())) <= 0) continue;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Numbered from 1 and counted at accept, so a connection whose TLS handshake fails counts too.
    const int connection = ++connections_;
    std::lock_guard<std::mutex> lock(mu_);
    // Finished threads stay in the list until the destructor joins them.
    workers_.emplace_back([this, fd, connection] { Serve(fd, connection); });
  }
  // Closed here, not only in the destructor: a client that comes after the end of the
  // lifetime is refused at once instead of waiting in the backlog.
  close(listen_fd_);
  // Keeps the destructor from closing this number again, which by then may belong to another
  // descriptor.
  listen_fd_ = -1;
}

// OpenSSL calls this before it negotiates anything, so a hello is recorded even when the handshake
// fails later. Workers run it concurrently, hence the lock around the shared list.
int HttpServer::OnClientHello(SSL* ssl, int* /*alert*/, void* arg) {
  auto* self = static_cast<HttpServer*>(arg);
  TlsHello hello;
  hello.connection = static_cast<int>(reinterpret_cast<intptr_t>(SSL_get_app_data(ssl)));
  const unsigned char* p = nullptr;
  size_t len = 0;
  // server_name: list length (2), then entries of type (1), name length (2), name.
  if (SSL_client_hello_get0_ext(ssl, TLSEXT_TYPE_server_name, &p, &len) == 1 && len >= 5 && p[2] == 0) {
    // Big-endian length. For "a.test" the extension is 11 bytes: 5 of framing and 6 of name. A
    // name that claims to run past the end is left out.
    const size_t name_len = (size_t{p[3]} << 8) | p[4];
    if (5 + name_len <= len) hello.server_name.assign(reinterpret_cast<const char*>(p + 5), name_len);
  }
  // ALPN: list length (2), then protocols of length (1) and name.
  if (SSL_client_hello_get0_ext(ssl, TLSEXT_TYPE_application_layer_protocol_negotiation, &p, &len) == 1 &&
      len >= 2) {
    // For "h2" and "http/1.1" the extension has 14 bytes: entries start at 2 and 5, and the second
    // ends exactly at 14. A length that overruns stops the loop.
    for (size_t i = 2; i < len;) {
      const size_t n = p[i];
      if (i + 1 + n > len) break;
      hello.alpn.emplace_back(reinterpret_cast<const char*>(p + i + 1), n);
      i += 1 + n;
    }
  }
  // supported_versions: length (1), then two bytes per version; absent before TLS 1.3.
  if (SSL_client_hello_get0_ext(ssl, TLSEXT_TYPE_supported_versions, &p, &len) == 1 && len >= 1) {
    // The client's own length byte is capped by the real size. Two versions give p[0] = 4 and end
    // = 5, so pairs are read at 1 and 3.
    const size_t end = std::min<size_t>(len, size_t{1} + p[0]);
    for (size_t i = 1; i + 2 <= end; i += 2) {
      hello.versions.push_back(TlsVersionName((unsigned{p[i]} << 8) | p[i + 1]));
    }
  } else {
    hello.versions.push_back(TlsVersionName(SSL_client_hello_get0_legacy_version(ssl)));
  }
  std::lock_guard<std::mutex> lock(self->mu_);
  self->hellos_.push_back(std::move(hello));
  return SSL_CLIENT_HELLO_SUCCESS;
}

// Runs on a thread of its own and answers requests one after another on the same connection. Every
// return closes it through Conn's destructor.
void HttpServer::Serve(int fd, int connection) {
  SSL* ssl = nullptr;
  if (tls_) {
    ssl = SSL_new(ssl_ctx_);
    if (ssl == nullptr) {
      // No Conn owns the descriptor yet, so it has to be closed by hand.
      close(fd);
      return;
    }
    SSL_set_fd(ssl, fd);
    SSL_set_app_data(ssl, reinterpret_cast<void*>(static_cast<intptr_t>(connection)));
  }
  Conn conn(fd, ssl, stop_, end_of_life_);
  if (ssl && !conn.Handshake()) return;

  std::string in;
  char buf[16384];
  while (!conn.Stopping()) {
    size_t head_end;
    while ((head_end = in.find("\r\n\r\n")) == std::string::npos) {
      const size_t got = conn.Read(buf, sizeof buf, Clock::now() + kIdleTimeout);
      if (got == 0 || in.size() > kMaxRequestBytes) return;
      in.append(buf, got);
    }
    RecordedRequest req;
    req.connection = connection;
    const std::string head = in.substr(0, head_end);
    // What remains is the start of the body or of the next request, kept for later rounds.
    in.erase(0, head_end + 4);
    size_t pos = head.find("\r\n");
    req.request_line = head.substr(0, pos);
    // For "GET / HTTP/1.1\r\nHost: a" pos is 14, the header starts at 16, and the next search
    // finds nothing, so the rest is taken as the last line.
    while (pos != std::string::npos) {
      const size_t start = pos + 2;
      pos = head.find("\r\n", start);
      req.header_lines.push_back(head.substr(start, pos == std::string::npos ? pos : pos - start));
    }
    const size_t sp1 = req.request_line.find(' ');
    const size_t sp2 = req.request_line.rfind(' ');
    // Cut between the first and last space, so a target containing spaces is kept whole. With
    // fewer than two spaces it stays empty.
    if (sp1 != std::string::npos && sp2 > sp1) req.target = req.request_line.substr(sp1 + 1, sp2 - sp1 - 1);
    // A request body is not expected, but one announced is consumed so the stream stays in step.
    if (auto length = req.Header("Content-Length")) {
      const size_t want = std::strtoull(length->c_str(), nullptr, 10);
      while (in.size() < want) {
        const size_t got = conn.Read(buf, sizeof buf, Clock::now() + kIdleTimeout);
        if (got == 0) return;
        in.append(buf, got);
      }
      in.erase(0, want);
    }
    const bool client_closes = EqualsIgnoreAsciiCase(req.Header("Connection").value_or(""), "close");
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Stored before the answer goes out: once a client has its response, Requests() already
      // includes the request.
      requests_.push_back(req);
    }

    const ScriptedResponse r = Lookup(req.target);
    if (!r.raw.empty()) {
      // Sent byte for byte, then the connection closes; status, headers, stalls and gzip play no
      // part.
      conn.WriteAll(r.raw);
      return;
    }
    if (!conn.Sleep(r.stall_before_headers)) return;
    const std::string body = r.gzip ? GzipCompress(r.body) : r.body;
    std::string out = "HTTP/1.1 " + r.status + "\r\n";
    for (const auto& [name, value] : r.headers) out += name + ": " + value + "\r\n";
    if (r.gzip && !HasHeader(r, "Content-Encoding")) out += "Content-Encoding: gzip\r\n";
    // A scripted length is sent as it stands, even if it differs from the body, and a scripted
    // Transfer-Encoding needs a body already in that form. The generated length counts the bytes
    // after compression.
    if (!HasHeader(r, "Content-Length") && !HasHeader(r, "Transfer-Encoding")) {
      out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    out += "\r\n";
    // With 10 body bytes and body_before_stall 4, the head and 4 bytes go out together, then comes
    // the stall, then the other 6, which alone are subject to the trickle.
    const size_t early = std::min(r.body_before_stall, body.size());
    out.append(body, 0, early);
    if (!conn.WriteAll(out)) return;
    if (!conn.Sleep(r.stall_before_body)) return;
    if (!WriteBody(conn, std::string_view(body).substr(early), r.trickle) || client_closes) return;
  }
}

DeadPort::DeadPort() {
  // Bound but never listening: the kernel refuses every connection to it.
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ADD_FAILURE() << "dead port: " << std::strerror(errno);
    return;
  }
  port_ = ntohs(addr.sin_port);
}

// The port stays reserved as long as the object lives; after this the system may give it to
// another socket.
DeadPort::~DeadPort() {
  if (fd_ >= 0) close(fd_);
}
