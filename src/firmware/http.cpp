/*
 * Performs blocking GET requests with libcurl, gathers the body in memory under a bound, and sorts
 * the outcome into a stage. get() configures a handle and runs it; during that run libcurl calls
 * on_header for header lines and on_body for chunks, and both record what they saw in a Transfer
 * on get()'s stack. Once the run ends, get() reads those flags before libcurl's own result, since
 * a callback that stops a transfer shows up there only as a write error. The limits are
 * process-wide state behind a mutex. Status phrases and charset decoding are separate helpers for
 * callers.
 */
#include "firmware/http.h"

#include "base/utf8.h"

#include <curl/curl.h>
#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>

namespace zuno::firmware_http {

namespace {

// A function-local static is built on first use, and that is thread-safe, so there is no
// dependence on the initialisation order of other globals.
std::mutex& limits_mutex() {
    static std::mutex m;
    return m;
}
// Hands out a reference to shared state: hold limits_mutex() for as long as it is used.
Limits& current_limits() {
    static Limits l;
    return l;
}

// Must run before the first handle is created. Threads that arrive together wait in call_once
// until the initialisation has finished.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The unsigned char parameter matters: std::tolower is undefined for negative char values, which
// bytes above 0x7F can be.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Text made only of blanks gives an empty string, which is how on_header recognises the bare line
// end that closes a response head.
std::string trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(first, last - first + 1));
}

// What the callbacks learn during one transfer. They run inside curl_easy_perform on the calling
// thread, so no lock is needed, but the object must live until that call returns.
struct Transfer {
    std::uint64_t max_body = 0;
    long status = 0;         // status of the response being received
    bool location = false;   // that response names a redirect target
    bool head_done = false;  // the final response head has arrived
    bool refused_status = false;
    bool too_large = false;
    std::string content_type;
    std::vector<std::uint8_t> body;
    // Borrowed from get(), which owns the handle; on_header uses it to ask for the announced
    // length.
    CURL* curl = nullptr;
};

bool is_success(long status) { return status >= 200 && status <= 299; }

// Receives one header line per call. Returning anything but n makes libcurl abort the transfer, so
// returning 0 is the way to stop early, after setting the flag that tells get() why.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    const std::string_view line(data, n);
    if (line.rfind("HTTP/", 0) == 0) {
        // A new response in the chain (redirects, 100 Continue).
        const auto space = line.find(' ');
        // In "HTTP/1.1 404 Not Found" the space is at index 8, so the three characters from index
        // 9 give 404. A line without a space gives 0, which later counts as refused.
        t->status = space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
        // Facts from an earlier response in the chain must not be taken for those of the final
        // one.
        t->location = false;
        t->content_type.clear();
        return n;
    }
    if (trim(line).empty()) {
        // An interim head such as 100 is followed by the real one, so head_done stays false.
        if (t->status >= 100 && t->status < 200) return n;
        if (t->status >= 300 && t->status < 400 && t->location) return n;  // followed
        // A 3xx without a Location, such as 304, also gets here: there is nothing to follow, so it
        // is the final response and is refused below.
        t->head_done = true;
        if (!is_success(t->status)) {
            // The body of a failed request is not needed.
            t->refused_status = true;
            return 0;
        }
        // Stays at -1 when the server announces no length, and then only on_body enforces the
        // bound. With a bound of 1000, an announced 1001 stops the transfer before any body byte
        // is stored.
        curl_off_t announced = -1;
        if (curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK && announced > 0 &&
            static_cast<std::uint64_t>(announced) > t->max_body) {
            t->too_large = true;
            return 0;
        }
        return n;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    const std::string name = lower(std::string(line.substr(0, colon)));
    if (name == "location") t->location = true;
    if (name == "content-type") t->content_type = trim(line.substr(colon + 1));
    return n;
}

// Checks before it appends, so the stored body never passes the bound: with 900 bytes held and a
// bound of 1000, a chunk of 100 is taken and one of 101 ends the transfer. A bound of 0, the
// default in GetOptions, refuses the first byte.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (t->body.size() + n > t->max_body) {
        t->too_large = true;
        return 0;
    }
    t->body.insert(t->body.end(), reinterpret_cast<std::uint8_t*>(data), reinterpret_cast<std::uint8_t*>(data) + n);
    return n;
}

// Lets unique_ptr release the handle on each return path of get().
struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

}  // namespace

// Returns a copy made under the lock, so a caller works with one consistent set of values while
// set_limits may replace them.
Limits limits() {
    std::lock_guard lock(limits_mutex());
    return current_limits();
}

void set_limits(const Limits& l) {
    std::lock_guard lock(limits_mutex());
    current_limits() = l;
}

// Blocks the calling thread and reports transfer failures through the stage instead of throwing.
// Status and content type are filled in even for a failed transfer, as far as they were received.
GetResult get(const std::string& url, const GetOptions& options) {
    global_init();
    GetResult result;
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) {
        result.stage = GetResult::Stage::Client;
        result.error = "could not create a transfer handle";
        return result;
    }
    CURL* c = easy.get();
    Transfer t;
    t.curl = c;
    t.max_body = options.max_body_bytes;
    char errbuf[CURL_ERROR_SIZE] = {0};

    // Each option is applied even after one has failed, and the results are checked together
    // below. No request goes out unless all of them hold, including the protocol restrictions.
    bool configured = curl_easy_setopt(c, CURLOPT_URL, url.c_str()) == CURLE_OK;
    configured &= curl_easy_setopt(c, CURLOPT_HTTPGET, 1L) == CURLE_OK;
    configured &= curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    // The option above governs only the first URL; redirect targets have this list of their own.
    configured &= curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK;
    configured &= curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
    configured &= curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L) == CURLE_OK;
    // Covers the whole transfer, redirects included. libcurl takes 0 as no time-out at all.
    configured &= curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout.count())) == CURLE_OK;
    // Without this libcurl may use SIGALRM to time out name lookups, which does not suit a program
    // with several threads.
    configured &= curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    // Loopback never goes through a proxy from the environment.
    configured &= curl_easy_setopt(c, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1") == CURLE_OK;
    configured &= curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf) == CURLE_OK;
    configured &= curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header) == CURLE_OK;
    configured &= curl_easy_setopt(c, CURLOPT_HEADERDATA, &t) == CURLE_OK;
    configured &= curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body) == CURLE_OK;
    configured &= curl_easy_setopt(c, CURLOPT_WRITEDATA, &t) == CURLE_OK;
    if (!configured) {
        result.stage = GetResult::Stage::Client;
        result.error = "the transfer could not be configured";
        return result;
    }

    const CURLcode res = curl_easy_perform(c);
    // The buffer holds the more specific text; it stays empty when libcurl had nothing to add to
    // the generic one.
    const std::string description = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(res));
    result.status = t.status;
    result.content_type = t.content_type;

    // Comes before the check of res, because stopping at a refused status makes res an error too,
    // and that would hide the status.
    if (t.refused_status || (t.head_done && !is_success(t.status))) {
        result.stage = GetResult::Stage::Status;
        return result;
    }
    // Set by either callback, for an announced or an actual excess. It also comes before res, so
    // the message names the bound and not a write error.
    if (t.too_large) {
        result.stage = GetResult::Stage::Body;
        result.error = "response body is larger than " + std::to_string(t.max_body) + " bytes";
        return result;
    }
    if (res != CURLE_OK) {
        // A connection lost after a 200 head is a Body failure, while a failed connect or an
        // eleventh redirect, where no final head arrived, is a Fetch failure.
        result.stage = t.head_done ? GetResult::Stage::Body : GetResult::Stage::Fetch;
        result.error = description;
        return result;
    }
    // A transfer may end without an error and still lack a 2xx status; this keeps Ok tied to
    // 200..299.
    if (!is_success(t.status)) {
        result.stage = GetResult::Stage::Status;
        return result;
    }
    result.stage = GetResult::Stage::Ok;
    result.body = std::move(t.body);
    return result;
}

std::string status_text(long status) {
    static const std::map<long, const char*> kReasons = {
        {100, "Continue"},
        {101, "Switching Protocols"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {204, "No Content"},
        {206, "Partial Content"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Payload Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {418, "I'm a teapot"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Entity"},
        {425, "Too Early"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {511, "Network Authentication Required"},
    };
    auto it = kReasons.find(status);
    return it == kReasons.end() ? std::to_string(status) : std::to_string(status) + " " + it->second;
}

std::string decode_text(const std::vector<std::uint8_t>& body, const std::string& content_type) {
    const std::string_view raw(reinterpret_cast<const char*>(body.data()), body.size());
    std::string charset;
    const std::string type = lower(content_type);
    // For text/plain; charset="ISO-8859-1"; x=1 the lowercased text after the 8 characters of
    // charset= is cut at the semicolon and then loses its quotes, leaving iso-8859-1.
    if (auto pos = type.find("charset="); pos != std::string::npos) {
        charset = trim(std::string_view(type).substr(pos + 8));
        if (auto semi = charset.find(';'); semi != std::string::npos) charset = trim(charset.substr(0, semi));
        // The size check keeps a lone quote from making size() - 2 wrap around.
        if (charset.size() >= 2 && (charset.front() == '"' || charset.front() == '\'')) {
            charset = charset.substr(1, charset.size() - 2);
        }
    }
    if (charset.empty() || charset == "utf-8" || charset == "utf8") return utf8::lossy(raw);

    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return utf8::lossy(raw);
    std::string out;
    // iconv wants a pointer to non-const input, hence the copy.
    std::vector<char> in(raw.begin(), raw.end());
    char* in_ptr = in.data();
    std::size_t in_left = in.size();
    char chunk[4096];
    // Each call moves in_ptr and in_left past what it consumed and writes to chunk; the bytes
    // produced are the chunk size less out_left, so 96 left of 4096 means 4000 to append.
    while (in_left > 0) {
        char* out_ptr = chunk;
        std::size_t out_left = sizeof chunk;
        const std::size_t r = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
        out.append(chunk, sizeof chunk - out_left);
        if (r == static_cast<std::size_t>(-1)) {
            // The chunk is full, not the input bad: what was converted is already appended, and
            // the next round goes on with an empty chunk.
            if (errno == E2BIG) continue;
            // An invalid or cut-off sequence: one replacement character, skip a byte.
            out += "\xEF\xBF\xBD";
            ++in_ptr;
            // Dropping one byte guarantees progress, so the loop ends on any input.
            --in_left;
            // Puts the converter back in its initial state, so the bad sequence does not affect
            // the bytes after it.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    char* out_ptr = chunk;
    std::size_t out_left = sizeof chunk;
    // A call without input writes out whatever the converter still holds back at the end of the
    // text.
    iconv(cd, nullptr, nullptr, &out_ptr, &out_left);
    out.append(chunk, sizeof chunk - out_left);
    iconv_close(cd);
    return utf8::lossy(out);
}

}  // namespace zuno::firmware_http
