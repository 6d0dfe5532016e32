/*
 * Sends one HTTP request with libcurl and relays the answer to a sink as it arrives, holding the
 * calling thread until the transfer ends. A caller must have OriginPolicy::check pass the URL
 * first, since run_http_stream does not look at origins. During the transfer on_body and
 * on_progress share one Transfer: a 2xx body is decoded and sent on at once, while any other body
 * is gathered. Afterwards run_http_stream sends what is left and a closing done message, or
 * returns a failure text when no status came and nobody cancelled.
 */
#include "ai/http_relay.h"

#include "ai/struct_reader.h"
#include "base/utf8.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace zuno::ai {

namespace {

// libcurl's global setup must come before its other calls. Several workers may arrive together;
// call_once lets one do the setup while the others wait.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The characters go in as unsigned char because tolower is undefined for negative values other
// than EOF.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool is_tchar(unsigned char c) {
    return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_token(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return is_tchar(c); });
}

// Line breaks and other control characters are out, so a value cannot start a header line of its
// own. Tabs, bytes from 0x80 up and an empty value pass.
bool is_header_value(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7F); });
}

// Owns one libcurl URL handle and must not be copied, or the handle would be freed twice. A part
// the URL lacks comes back as none; a part it has is copied before libcurl's string is freed.
struct UrlHandle {
    CURLU* h = curl_url();
    ~UrlHandle() { curl_url_cleanup(h); }
    std::optional<std::string> get(CURLUPart part, unsigned flags = 0) const {
        char* out = nullptr;
        if (curl_url_get(h, part, &out, flags) != CURLUE_OK || !out) return std::nullopt;
        std::string s(out);
        curl_free(out);
        return s;
    }
};

// Expects a lower-case host. Names other than "localhost" are not resolved, so only literal
// addresses can match beyond it.
bool is_loopback_host(std::string host) {
    if (host == "localhost") return true;
    // An IPv6 host comes from a URL in brackets, which inet_pton does not take: "[::1]" becomes
    // "::1".
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

// One transfer's state, seen by libcurl's callbacks.
struct Transfer {
    // The cancel flag and the sink are borrowed from run_http_stream's caller and must last as
    // long as the transfer.
    const std::atomic<bool>* cancel = nullptr;
    const EventSink* sink = nullptr;
    CURL* curl = nullptr;
    long status = 0;
    bool ok_status = false;
    bool status_known = false;
    std::string error_body;  // the body of a failed status, sent whole at the end
    utf8::StreamDecoder decoder;
};

// Asked once, at the first piece of body, when the response head is in. A response without a body
// never gets here.
void learn_status(Transfer& t) {
    if (t.status_known) return;
    curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &t.status);
    t.status_known = true;
    t.ok_status = t.status >= 200 && t.status <= 299;
}

// Returning any count other than n would make libcurl end the transfer with a write error, so
// gathered pieces and pieces that yield no text yet return n too.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    learn_status(*t);
    if (!t->ok_status) {
        t->error_body.append(data, n);
        return n;
    }
    // A piece in flight when the cancel came is still relayed.
    std::string text = t->decoder.feed(std::string_view(data, n));
    // A piece may end inside a UTF-8 character and give no text; no empty chunk is sent then.
    if (!text.empty()) (*t->sink)(chunk_message(std::move(text)));
    return n;
}

// libcurl calls this also while no data moves, which is how a cancel gets through to a silent
// server. A nonzero result ends the transfer with CURLE_ABORTED_BY_CALLBACK.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    return t->cancel->load() ? 1 : 0;
}

}  // namespace

HttpStreamArgs read_http_stream_args(const Json& value) {
    // The order of these names is the order of the values when the record comes as a list.
    StructReader reader("HttpStreamArgs", {"requestId", "url", "headers", "body", "method"}, value);
    HttpStreamArgs args;
    args.request_id = reader.required_string("requestId");
    args.url = reader.required_string("url");
    const Json& headers = reader.required("headers");
    if (!headers.is_object()) throw std::invalid_argument(invalid_type_text(headers, "a map"));
    for (const auto& [name, v] : headers.items()) {
        if (!v.is_string()) throw std::invalid_argument(invalid_type_text(v, "a string"));
        args.headers.emplace_back(name, v.get<std::string>());
    }
    args.body = reader.required_string("body");
    args.method = reader.optional_string("method");
    return args;
}

// Entries must be in the form origin_of gives, lower case with no default port or trailing slash,
// because check compares whole strings.
std::vector<std::string> OriginPolicy::provider_origins() {
    return {"https://api.anthropic.com", "https://openrouter.ai"};
}

OriginPolicy::OriginPolicy(std::vector<std::string> https_origins, std::optional<std::string> local_endpoint)
    : https_(https_origins.begin(), https_origins.end()), local_(std::move(local_endpoint)) {}

// An unset or empty variable, or one that is not a loopback address, leaves no local endpoint.
OriginPolicy OriginPolicy::from_environment() {
    std::optional<std::string> local;
    if (const char* value = std::getenv(kLocalEndpointVariable); value && *value) local = loopback_origin(value);
    return OriginPolicy(provider_origins(), local);
}

std::optional<std::string> OriginPolicy::origin_of(const std::string& url) {
    global_init();
    UrlHandle u;
    if (curl_url_set(u.h, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
    auto scheme = u.get(CURLUPART_SCHEME);
    auto host = u.get(CURLUPART_HOST);
    if (!scheme || !host) return std::nullopt;
    *scheme = lower(*scheme);
    if (*scheme != "https" && *scheme != "http") return std::nullopt;
    if (u.get(CURLUPART_USER) || u.get(CURLUPART_PASSWORD)) return std::nullopt;
    std::string origin = *scheme + "://" + lower(*host);
    if (auto port = u.get(CURLUPART_PORT)) {
        const bool default_port = (*scheme == "https" && *port == "443") || (*scheme == "http" && *port == "80");
        if (!default_port) origin += ":" + *port;
    }
    return origin;
}

std::optional<std::string> OriginPolicy::loopback_origin(const std::string& text) {
    auto origin = origin_of(text);
    if (!origin) return std::nullopt;
    UrlHandle u;
    curl_url_set(u.h, CURLUPART_URL, text.c_str(), 0);
    auto host = u.get(CURLUPART_HOST);
    if (!host || !is_loopback_host(lower(*host))) return std::nullopt;
    return origin;
}

std::optional<std::string> OriginPolicy::check(const std::string& url) const {
    auto origin = origin_of(url);
    if (!origin) return "request refused: not an http(s) address of an AI provider";
    if (origin->rfind("https://", 0) == 0 && https_.count(*origin)) return std::nullopt;
    // Scheme, host and port must all be equal, so an endpoint set as localhost does not admit
    // 127.0.0.1.
    if (local_ && *origin == *local_) return std::nullopt;
    return "request refused: " + *origin + " is not a configured AI provider endpoint";
}

std::string effective_method(const std::optional<std::string>& method) {
    if (method && is_token(*method)) return *method;
    return "POST";
}

// Invalid pairs are dropped without an error. Accept: a followed by ACCEPT: b leaves only ACCEPT:
// b, at the later one's place.
std::vector<std::pair<std::string, std::string>> effective_headers(
    const std::vector<std::pair<std::string, std::string>>& headers) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [name, value] : headers) {
        if (!is_token(name) || !is_header_value(value)) continue;
        const std::string key = lower(name);
        out.erase(std::remove_if(out.begin(), out.end(), [&](const auto& h) { return lower(h.first) == key; }),
                  out.end());
        out.emplace_back(name, value);
    }
    return out;
}

std::optional<std::string> run_http_stream(const HttpStreamArgs& args, const std::atomic<bool>& cancel,
                                           const HttpLimits& limits, const EventSink& sink) {
    global_init();
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return "request failed: the HTTP client could not be created";
    Transfer t;
    t.cancel = &cancel;
    t.sink = &sink;
    t.curl = curl.get();

    struct curl_slist* list = nullptr;
    for (const auto& [name, value] : effective_headers(args.headers)) {
        list = curl_slist_append(list, (name + ": " + value).c_str());
    }
    // libcurl would add "Expect: 100-continue" to large bodies; providers do not need it.
    list = curl_slist_append(list, "Expect:");
    // libcurl keeps a pointer to this list, so it must live until the transfer is over.
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> header_list(list, curl_slist_free_all);

    char error[CURL_ERROR_SIZE] = {0};
    const std::string method = effective_method(args.method);
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, args.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);  // a redirect could leave the allowed origins
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, header_list.get());
    // The body is not copied: args must stay unchanged during the transfer. The explicit size lets
    // zero bytes in the body go through.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, args.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(args.body.size()));
    if (method == "GET") {
        // Setting the body made the request a POST; this turns it back into a GET, which sends no
        // body.
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else if (method != "POST") {
        // Only the method's word changes, so a PUT still carries the body.
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    // Without this libcurl would not call on_progress, and a cancel would go unseen.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
    // Silence limit: less than one byte per second for this long ends the transfer.
    const long idle_seconds = std::max<long>(1, static_cast<long>((limits.idle.count() + 999) / 1000));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, idle_seconds);

    const CURLcode rc = curl_easy_perform(c);
    const std::string client_error = error[0] ? std::string(error) : std::string(curl_easy_strerror(rc));
    long status = 0;
    // Asked again here because the Transfer's status stays 0 when no body came, as with a 204.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    const bool cancelled = rc == CURLE_ABORTED_BY_CALLBACK;

    if (status == 0) {
        // No response head: nothing was received, or a cancel came first.
        if (cancelled) {
            sink(done_message(true, std::nullopt));
            return std::nullopt;
        }
        return "request failed: " + client_error;
    }
    if (status < 200 || status > 299) {
        // The gathered body goes out as one chunk, even when empty or cut short, so the page gets
        // the provider's own error text before done.
        sink(chunk_message(utf8::lossy(t.error_body)));
        sink(done_message(false, static_cast<int>(status)));
        return std::nullopt;
    }
    // Bytes still held from an unfinished character come out now, ahead of the closing messages.
    std::string rest = t.decoder.finish();
    if (!rest.empty()) sink(chunk_message(std::move(rest)));
    // A break after a good status is told as stderr before done, which stays the last message. Its
    // ok speaks of the status, not of a complete body.
    if (rc != CURLE_OK && !cancelled) sink(stderr_message("stream error: " + client_error));
    sink(done_message(true, static_cast<int>(status)));
    return std::nullopt;
}

}  // namespace zuno::ai
