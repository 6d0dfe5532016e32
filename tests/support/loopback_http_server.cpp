/*
 * Runs a small HTTP server with one acceptor thread and one worker thread per accepted connection,
 * and makes the self-signed identity it can use for TLS. A worker reads one request head, records
 * it, asks the test's handler for a response, sends it with the delays and framing that response
 * carries, then closes the connection. The threads share the state in Impl, guarded by its mutex
 * apart from the atomic byte counter and the fields set before the acceptor starts. Shutdown
 * combines a flag, a condition variable and an eventfd, so sleeping, polling and socket-blocked
 * threads can wake and be joined.
 */
#include "support/loopback_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace zuno::testing {

namespace {

// Used when the handler leaves the reason empty; a status outside the table gets the neutral word
// "Status", so the status line still has a phrase.
std::string default_reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 307:
            return "Temporary Redirect";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

std::string lower(std::string s) {
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
    // plain char above 0x7F could become.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace

HttpResponse HttpResponse::text(std::string body, std::string content_type) {
    HttpResponse r;
    r.body = std::move(body);
    r.headers.emplace_back("Content-Type", std::move(content_type));
    return r;
}

HttpResponse HttpResponse::bytes(std::string body) { return text(std::move(body), "application/octet-stream"); }

// The body stays empty, so with the default Length framing the head announces Content-Length: 0
// and the client need not wait for the close.
HttpResponse HttpResponse::redirect(const std::string& location, int status) {
    HttpResponse r;
    r.status = status;
    r.headers.emplace_back("Location", location);
    return r;
}

HttpResponse HttpResponse::not_found() {
    HttpResponse r = text("not here");
    r.status = 404;
    return r;
}

namespace {

// One accepted connection, plain or TLS.
struct Connection {
    int fd = -1;
    // Null for a plain connection; send_all and read_request choose between OpenSSL and raw socket
    // calls by this pointer.
    SSL* ssl = nullptr;
};

// Copies the bytes out, because the pointer from BIO_get_mem_data belongs to the BIO and dies with
// it; call this before BIO_free.
std::string pem_of(BIO* bio) {
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(n));
}

}  // namespace

TlsIdentity make_loopback_tls_identity() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    if (!key || !cert) throw std::runtime_error("loopback server: cannot make a key");
    // X.509 counts versions from zero, so 2 means version 3, the one that allows the extensions
    // added below.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), static_cast<long>(::getpid()) + 1);
    // Starting an hour in the past keeps the certificate valid from the first second, even if the
    // clock steps back a little.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    // Issuer equal to subject, together with signing by its own key, is what makes the certificate
    // self-signed.
    X509_set_issuer_name(cert, name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
    // CA:TRUE lets a client load this same certificate as its trust anchor. The alternative names
    // are what clients match the host against, and the IP entry is needed because url() uses the
    // bare address.
    for (auto [nid, value] : {std::pair{NID_basic_constraints, "critical,CA:TRUE"},
                              std::pair{NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"}}) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
        X509_add_ext(cert, ext, -1);
        // X509_add_ext stores a copy, so the extension is still owned here and has to be freed.
        X509_EXTENSION_free(ext);
    }
    // The signature covers all fields and extensions, so nothing in the certificate may change
    // after this step.
    X509_sign(cert, key, EVP_sha256());
    BIO* cert_bio = BIO_new(BIO_s_mem());
    BIO* key_bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(cert_bio, cert);
    PEM_write_bio_PrivateKey(key_bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    TlsIdentity identity{pem_of(cert_bio), pem_of(key_bio)};
    BIO_free(cert_bio);
    BIO_free(key_bio);
    X509_free(cert);
    EVP_PKEY_free(key);
    return identity;
}

// The server's state and thread code. It sits on the heap behind a unique_ptr, so its address
// stays fixed while the threads use it; stop() joins them before it is destroyed.
struct LoopbackHttpServer::Impl {
    Handler handler;
    SSL_CTX* tls = nullptr;
    int listen_fd = -1;
    // An eventfd that stop() writes once and nobody reads, so it stays readable and wakes each
    // thread that polls it, now or later.
    int stop_fd = -1;
    std::uint16_t port = 0;
    std::thread acceptor;
    // Guards stopping, workers, open_fds and requests. The handler, the sockets' reads and writes
    // and the joins run without it.
    mutable std::mutex mutex;
    std::condition_variable stopped_cv;
    bool stopping = false;
    std::vector<std::thread> workers;
    // Descriptors that stop() may still shut down; a worker removes its own under the mutex before
    // closing it.
    std::vector<int> open_fds;
    std::vector<HttpRequest> requests;
    std::atomic<std::uint64_t> body_bytes{0};

    // Sleeps up to d; false when the server stops meanwhile.
    bool pause(std::chrono::milliseconds d) {
        if (d.count() <= 0) return true;
        std::unique_lock lock(mutex);
        // wait_for returns the predicate's value, so a full sleep gives true and a stop gives
        // false at once, without waiting out the delay.
        return !stopped_cv.wait_for(lock, d, [this] { return stopping; });
    }

    // Waits without a timeout until fd has data, an error or a hang-up; false on stop or when poll
    // fails. Stop wins if both are ready.
    bool wait_readable(int fd) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
        while (true) {
            const int n = ::poll(fds, 2, -1);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (fds[1].revents) return false;
            return fds[0].revents != 0;
        }
    }

    bool send_all(const Connection& c, std::string_view data, bool counts_as_body) {
        while (!data.empty()) {
            // A write may take only part of the data, so the loop drops what was accepted and goes
            // on. MSG_NOSIGNAL makes a send to a closed client fail with an error, where SIGPIPE
            // could end the test process.
            const ssize_t n = c.ssl ? SSL_write(c.ssl, data.data(), static_cast<int>(data.size()))
                                    : ::send(c.fd, data.data(), data.size(), MSG_NOSIGNAL);
            if (!c.ssl && n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            if (counts_as_body) body_bytes += static_cast<std::uint64_t>(n);
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // Collects bytes up to the blank line that ends the head and parses only that; a request body
    // is not read. Returns nullopt on stop, on a closed or failed connection, or when the head
    // passes 64 KiB without ending.
    std::optional<HttpRequest> read_request(const Connection& c) {
        std::string buffer;
        char chunk[4096];
        while (buffer.find("\r\n\r\n") == std::string::npos) {
            if (buffer.size() > 64 * 1024) return std::nullopt;
            // OpenSSL may hold decrypted bytes that poll on the socket cannot see, so waiting is
            // skipped while SSL_pending reports some; otherwise the worker could block on data it
            // already has.
            if ((!c.ssl || SSL_pending(c.ssl) == 0) && !wait_readable(c.fd)) return std::nullopt;
            const ssize_t n = c.ssl ? SSL_read(c.ssl, chunk, sizeof chunk) : ::recv(c.fd, chunk, sizeof chunk, 0);
            if (n <= 0) return std::nullopt;
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
        std::istringstream in(buffer.substr(0, buffer.find("\r\n\r\n")));
        HttpRequest req;
        std::string line;
        std::getline(in, line);
        std::istringstream first(line);
        first >> req.method >> req.target;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            // A repeated header keeps its last value. "Host: a" is stored as key "host" with value
            // "a".
            req.headers[lower(line.substr(0, colon))] = value;
        }
        return req;
    }

    void write_body(const Connection& c, const HttpResponse& r) {
        // Piece size 0 means the whole body in one write; the minimum of 1 keeps the step positive
        // for an empty body.
        const std::size_t piece = r.piece_size == 0 ? std::max<std::size_t>(r.body.size(), 1) : r.piece_size;
        // With a 10000-byte body and pieces of 4096 this sends 4096, 4096 and 1808 bytes, chunk
        // sizes 1000, 1000 and 710 in hex. The pause comes between pieces, not before the first.
        // Leaving early skips the final zero chunk, so a chunked client can tell that the body is
        // incomplete.
        for (std::size_t pos = 0; pos < r.body.size(); pos += piece) {
            if (pos > 0 && !pause(r.piece_pause)) return;
            const std::string_view part = std::string_view(r.body).substr(pos, piece);
            if (r.framing == HttpResponse::Framing::Chunked) {
                std::ostringstream size;
                size << std::hex << part.size() << "\r\n";
                if (!send_all(c, size.str(), false) || !send_all(c, part, true) || !send_all(c, "\r\n", false)) {
                    return;
                }
            } else if (!send_all(c, part, true)) {
                return;
            }
        }
        if (r.framing == HttpResponse::Framing::Chunked) send_all(c, "0\r\n\r\n", false);
    }

    // Runs on a worker thread and owns fd until it closes it.
    void serve(int fd) {
        Connection conn{fd, nullptr};
        if (tls) {
            conn.ssl = SSL_new(tls);
            SSL_set_fd(conn.ssl, fd);
            if (SSL_accept(conn.ssl) != 1) {
                SSL_free(conn.ssl);
                conn.ssl = nullptr;
                ERR_clear_error();
                ::shutdown(fd, SHUT_RDWR);
                std::lock_guard lock(mutex);
                // Removing and closing under one lock keeps stop() from shutting down a descriptor
                // number that the system has already given to something else.
                open_fds.erase(std::remove(open_fds.begin(), open_fds.end(), fd), open_fds.end());
                ::close(fd);
                return;
            }
        }
        if (auto req = read_request(conn)) {
            {
                std::lock_guard lock(mutex);
                // Recorded before the handler runs, so a request counts even if its response is
                // delayed or never sent.
                requests.push_back(*req);
            }
            // Called without the mutex and possibly by several workers at once, so a handler must
            // guard its own shared data.
            const HttpResponse r = handler(*req);
            if (pause(r.head_delay)) {
                std::ostringstream head;
                head << "HTTP/1.1 " << r.status << " " << (r.reason.empty() ? default_reason(r.status) : r.reason)
                     << "\r\n";
                for (const auto& [name, value] : r.headers) head << name << ": " << value << "\r\n";
                if (r.framing == HttpResponse::Framing::Length) {
                    // Announcing 1000 for a body of 500 makes the client receive 500 bytes and
                    // then the close, which looks like a broken transfer.
                    head << "Content-Length: " << r.announced_length.value_or(r.body.size()) << "\r\n";
                } else if (r.framing == HttpResponse::Framing::Chunked) {
                    head << "Transfer-Encoding: chunked\r\n";
                }
                head << "Connection: close\r\n\r\n";
                if (send_all(conn, head.str(), false) && pause(r.body_delay)) write_body(conn, r);
            }
        }
        if (conn.ssl) {
            // Sends the TLS closing alert, so a client reading until the close can tell an orderly
            // end from a cut connection.
            SSL_shutdown(conn.ssl);
            SSL_free(conn.ssl);
            ERR_clear_error();
        }
        ::shutdown(fd, SHUT_RDWR);
        std::lock_guard lock(mutex);
        open_fds.erase(std::remove(open_fds.begin(), open_fds.end(), fd), open_fds.end());
        ::close(fd);
    }

    void accept_loop() {
        while (true) {
            if (!wait_readable(listen_fd)) return;
            const int fd = ::accept(listen_fd, nullptr, nullptr);
            if (fd < 0) continue;
            std::lock_guard lock(mutex);
            // A connection accepted after stop() went through open_fds would be missed by it, so
            // it is closed here and gets no worker.
            if (stopping) {
                ::close(fd);
                return;
            }
            open_fds.push_back(fd);
            workers.emplace_back([this, fd] { serve(fd); });
        }
    }
};

LoopbackHttpServer::LoopbackHttpServer(Handler handler, std::optional<TlsIdentity> tls)
    : impl_(std::make_unique<Impl>()) {
    impl_->handler = std::move(handler);
    if (tls) {
        impl_->tls = SSL_CTX_new(TLS_server_method());
        BIO* cert_bio = BIO_new_mem_buf(tls->certificate_pem.data(), static_cast<int>(tls->certificate_pem.size()));
        BIO* key_bio = BIO_new_mem_buf(tls->private_key_pem.data(), static_cast<int>(tls->private_key_pem.size()));
        X509* cert = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr);
        EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
        // The null checks come first, so a PEM that failed to parse is not passed on. The context
        // takes its own references, which is why the local ones can be freed right after.
        const bool ok = cert && key && SSL_CTX_use_certificate(impl_->tls, cert) == 1 &&
                        SSL_CTX_use_PrivateKey(impl_->tls, key) == 1;
        X509_free(cert);
        EVP_PKEY_free(key);
        BIO_free(cert_bio);
        BIO_free(key_bio);
        if (!ok) throw std::runtime_error("loopback server: the TLS identity is unusable");
    }
    impl_->listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    impl_->stop_fd = ::eventfd(0, EFD_CLOEXEC);
    if (impl_->listen_fd < 0 || impl_->stop_fd < 0) throw std::runtime_error("loopback server: socket failed");
    const int one = 1;
    ::setsockopt(impl_->listen_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free one; getsockname reads the choice back below, before the
    // acceptor starts.
    addr.sin_port = 0;
    if (::bind(impl_->listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(impl_->listen_fd, 64) != 0) {
        throw std::runtime_error("loopback server: bind failed");
    }
    socklen_t len = sizeof addr;
    ::getsockname(impl_->listen_fd, reinterpret_cast<sockaddr*>(&addr), &len);
    impl_->port = ntohs(addr.sin_port);
    impl_->acceptor = std::thread([impl = impl_.get()] { impl->accept_loop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() { stop(); }

// Sets the flag, wakes the threads, joins them and only then frees what they use. A running
// handler is not interrupted, so this waits until it returns.
void LoopbackHttpServer::stop() {
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->stopping) return;
        impl_->stopping = true;
        for (int fd : impl_->open_fds) ::shutdown(fd, SHUT_RDWR);
    }
    impl_->stopped_cv.notify_all();
    const std::uint64_t one = 1;
    (void)!::write(impl_->stop_fd, &one, sizeof one);
    // The acceptor goes first, because it is the one that adds workers; after this join the list
    // can no longer grow.
    if (impl_->acceptor.joinable()) impl_->acceptor.join();
    {
        std::lock_guard lock(impl_->mutex);
        // Taken out under the lock but joined without it, since each worker needs the mutex to
        // finish.
        workers.swap(impl_->workers);
    }
    for (auto& t : workers) t.join();
    ::close(impl_->listen_fd);
    ::close(impl_->stop_fd);
    if (impl_->tls) SSL_CTX_free(impl_->tls);
}

std::uint16_t LoopbackHttpServer::port() const { return impl_->port; }

std::string LoopbackHttpServer::url(std::string_view path) const {
    return (impl_->tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(impl_->port) + std::string(path);
}

std::size_t LoopbackHttpServer::request_count() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests.size();
}

std::vector<HttpRequest> LoopbackHttpServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

// Counts payload only, without heads or chunk framing; over TLS these are the bytes before
// encryption.
std::uint64_t LoopbackHttpServer::body_bytes_sent() const { return impl_->body_bytes.load(); }

}  // namespace zuno::testing
