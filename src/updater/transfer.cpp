/*
 * Fetches a URL over libcurl, either into a string or into a file. fetch_text and download_to_file
 * each fill a Sink with the destination and the limits, and perform sets up the handle and runs
 * the request. libcurl then hands the body to on_body piece by piece, which writes it, counts it
 * and reports progress. on_body can stop a transfer just by its return value, so it leaves the
 * reason in the Sink, and perform turns that into an UpdateError.
 */
#include "updater/transfer.h"

#include "updater/signature.h"

#include <curl/curl.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>

namespace zuno::updater {

namespace {

// call_once makes simultaneous first callers wait until libcurl's global setup is finished, before
// any of them creates a handle.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

// State of one transfer, shared by perform and on_body. The pointers are borrowed and must stay
// valid until perform returns. A max_bytes of 0 means no limit.
struct Sink {
    CURL* curl = nullptr;
    std::uint64_t max_bytes = 0;
    std::uint64_t received = 0;
    bool too_large = false;
    bool started = false;
    std::string* text = nullptr;  // either into memory ...
    std::FILE* file = nullptr;    // ... or into a file
    bool write_failed = false;
    const DownloadProgress* progress = nullptr;
};

// Any return value other than n makes libcurl abort the transfer, so the early returns of 0 first
// set the flag that tells perform why.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t n = size * count;
    // The headers are complete once the first piece of the body arrives, so the status and the
    // announced length can be asked for here. libcurl reports -1 when the server announced no
    // length.
    if (!sink->started) {
        sink->started = true;
        long status = 0;
        curl_easy_getinfo(sink->curl, CURLINFO_RESPONSE_CODE, &status);
        curl_off_t announced = -1;
        curl_easy_getinfo(sink->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        if (sink->max_bytes && announced > 0 && static_cast<std::uint64_t>(announced) > sink->max_bytes) {
            sink->too_large = true;
            return 0;
        }
        if (sink->progress && sink->progress->started && status >= 200 && status < 300) {
            sink->progress->started(announced >= 0 ? std::optional<std::uint64_t>(announced) : std::nullopt);
        }
    }
    // Covers bodies whose length was not announced. With a limit of 100 and 90 bytes received, a
    // piece of 20 is refused before any of it is written; a body of exactly 100 passes.
    if (sink->max_bytes && sink->received + n > sink->max_bytes) {
        sink->too_large = true;
        return 0;
    }
    if (sink->file) {
        if (std::fwrite(data, 1, n, sink->file) != n) {
            sink->write_failed = true;
            return 0;
        }
    } else if (sink->text) {
        sink->text->append(data, n);
    }
    sink->received += n;
    if (sink->progress && sink->progress->chunk && n > 0) sink->progress->chunk(n);
    return n;
}

void perform(const std::string& url, const TransferOptions& options, Sink& sink, const char* what) {
    global_init();
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) throw UpdateError(std::string("the ") + what + " could not be requested");
    CURL* c = easy.get();
    sink.curl = c;
    char errbuf[CURL_ERROR_SIZE] = {0};
    // The results are gathered in ok so that an option libcurl does not accept, such as the https
    // restriction, stops the request instead of being silently dropped. Numbers are passed as long
    // because curl_easy_setopt is variadic and converts nothing.
    bool ok = curl_easy_setopt(c, CURLOPT_URL, url.c_str()) == CURLE_OK;
    ok &= curl_easy_setopt(c, CURLOPT_HTTPGET, 1L) == CURLE_OK;
    ok &= curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK;
    ok &= curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK;
    ok &= curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
    ok &= curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L) == CURLE_OK;
    ok &= curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    ok &= curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
    // Makes a status of 400 or above an error, so the server's error page is not taken for the
    // body.
    ok &= curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L) == CURLE_OK;
    ok &= curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count())) == CURLE_OK;
    // Keeps libcurl from using signals for its time-outs, which would disturb other threads of the
    // process.
    ok &= curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    ok &= curl_easy_setopt(c, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1") == CURLE_OK;
    ok &= curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf) == CURLE_OK;
    ok &= curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body) == CURLE_OK;
    ok &= curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink) == CURLE_OK;
    if (!options.ca_file.empty()) ok &= curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str()) == CURLE_OK;
    if (!ok) throw UpdateError(std::string("the ") + what + " could not be requested");

    const CURLcode res = curl_easy_perform(c);
    // The Sink's flags are looked at before res, because an abort by on_body shows up in res
    // merely as a general write error.
    if (sink.too_large) {
        throw UpdateError(std::string("the ") + what + " is larger than " + std::to_string(sink.max_bytes) + " bytes");
    }
    if (sink.write_failed) throw UpdateError(std::string("the ") + what + " could not be written to disk");
    if (res == CURLE_PARTIAL_FILE) {
        curl_off_t announced = -1;
        curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        throw UpdateError(std::string("the ") + what + " was cut short after " + std::to_string(sink.received) +
                          (announced > 0 ? " of " + std::to_string(announced) : std::string()) + " bytes");
    }
    if (res != CURLE_OK) {
        const std::string detail = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(res));
        throw UpdateError(std::string("the ") + what + " could not be fetched from " + url + ": " + detail);
    }
}

}  // namespace

std::string fetch_text(const std::string& url, const TransferOptions& options) {
    std::string text;
    Sink sink;
    sink.text = &text;
    sink.max_bytes = options.max_bytes;
    perform(url, options, sink, "update description");
    return text;
}

std::uint64_t download_to_file(const std::string& url, const std::filesystem::path& target,
                               const TransferOptions& options, const DownloadProgress& progress) {
    struct FileCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    // Opening with "wb" empties a file left from an earlier attempt. If opening fails, the try
    // block below is never entered and nothing is removed.
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(target.c_str(), "wb"));
    if (!file) throw UpdateError("the update cannot be stored in " + target.parent_path().string());
    Sink sink;
    sink.file = file.get();
    sink.max_bytes = options.max_bytes;
    sink.progress = &progress;
    try {
        perform(url, options, sink, "update download");
        // Bytes may still sit in the stdio buffer, and a full disk can show up first at this
        // flush. FileCloser drops the result of fclose, so the failure has to be caught here.
        if (std::fflush(file.get()) != 0) throw UpdateError("the update download could not be written to disk");
    } catch (...) {
        // The file is closed before it is removed, and the error_code overload keeps a failed
        // removal from replacing the exception being rethrown.
        file.reset();
        std::error_code ec;
        std::filesystem::remove(target, ec);
        throw;
    }
    return sink.received;
}

}  // namespace zuno::updater
