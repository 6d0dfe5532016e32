/*
 * Carries an update through its three steps: check stores a newer release in pending_, download
 * fetches and verifies its archive and sets downloaded_, and install verifies once more and calls
 * the installer. The steps must run in that order, since each of the last two throws without the
 * state left by the one before. mutex_ guards that state for short moments, while Busy keeps a
 * second operation out for the whole duration.
 */
#include "updater/updater.h"

#include "shell/json.h"
#include "updater/signature.h"
#include "updater/version.h"

#include <system_error>

namespace zuno::updater {

namespace fs = std::filesystem;

// Chosen at compile time. The text has to equal a key under "platforms" in the description, or
// parse_description refuses it.
std::string this_platform() {
#if defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#elif defined(__i386__)
    return "linux-i686";
#elif defined(__arm__)
    return "linux-armv7";
#else
    return "linux-unknown";
#endif
}

UpdateInfo parse_description(const std::string& text, const std::string& platform) {
    Json doc;
    try {
        doc = Json::parse(text);
    } catch (const std::exception&) {
        throw UpdateError("the update description is not JSON");
    }
    if (!doc.is_object()) throw UpdateError("the update description is not a JSON object");
    // A missing field and one that is not a string both read as empty. That is harmless for notes
    // and date, while version, url and signature are refused when empty.
    auto text_of = [](const Json& object, const char* key) -> std::string {
        auto it = object.find(key);
        return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    UpdateInfo info;
    info.version = text_of(doc, "version");
    if (info.version.empty()) throw UpdateError("the update description names no version");
    info.notes = text_of(doc, "notes");
    info.date = text_of(doc, "pub_date");
    auto platforms = doc.find("platforms");
    if (platforms == doc.end() || !platforms->is_object())
        throw UpdateError("the update description lists no platforms");
    auto entry = platforms->find(platform);
    if (entry == platforms->end() || !entry->is_object()) {
        throw UpdateError("the update description has no entry for " + platform);
    }
    info.url = text_of(*entry, "url");
    info.signature = text_of(*entry, "signature");
    if (info.url.empty()) throw UpdateError("the update description has no url for " + platform);
    if (info.signature.empty()) throw UpdateError("the update description has no signature for " + platform);
    if (info.url.rfind("https://", 0) != 0) throw UpdateError("the update archive is not offered over https");
    return info;
}

// Marks the updater as occupied for the lifetime of the object. A second operation gets an
// exception instead of waiting; its constructor never completes, so its destructor does not run
// and the first operation's mark stays.
class Updater::Busy {
public:
    explicit Busy(Updater& u) : u_(u) {
        std::lock_guard lock(u_.mutex_);
        if (u_.busy_) throw UpdateError("another update operation is still running");
        u_.busy_ = true;
    }
    ~Busy() {
        std::lock_guard lock(u_.mutex_);
        u_.busy_ = false;
    }

private:
    Updater& u_;
};

Updater::Updater(UpdaterOptions options, std::unique_ptr<Installer> installer)
    : options_(std::move(options)), installer_(std::move(installer)) {}

std::optional<UpdateInfo> Updater::check() {
    Busy busy(*this);
    if (options_.endpoint.empty()) return std::nullopt;
    if (options_.public_key.empty()) throw UpdateError("no update public key is configured");
    // The result is dropped: this call just makes an unusable key fail before anything is
    // requested.
    PublicKey::parse(options_.public_key);
    const auto current = Version::parse(options_.current_version);
    if (!current) throw UpdateError("the running version " + options_.current_version + " is not a semantic version");
    UpdateInfo info = parse_description(fetch_text(options_.endpoint, options_.description), options_.platform);
    const auto offered = Version::parse(info.version);
    if (!offered) throw UpdateError("the update description's version " + info.version + " is not a semantic version");
    // Declared after busy and therefore released first. Busy's destructor locks the same mutex,
    // which is not recursive, so the opposite order would deadlock. An exception further up leaves
    // the result of an earlier check in place.
    std::lock_guard lock(mutex_);
    if (!(*offered > *current)) {
        pending_.reset();
        downloaded_ = false;
        return std::nullopt;
    }
    pending_ = info;
    // A new check discards an earlier download, even of the same version.
    downloaded_ = false;
    return info;
}

// check accepts a version only if Version::parse does, which leaves no path separator in it, so
// the name stays inside download_dir: 1.3.0 gives "update-1.3.0.tar.gz".
fs::path Updater::archive_path(const UpdateInfo& info) const {
    return options_.download_dir / ("update-" + info.version + ".tar.gz");
}

void Updater::verify(const UpdateInfo& info, const fs::path& file) const {
    verify_file(PublicKey::parse(options_.public_key), Signature::parse(info.signature), file, info.version);
}

void Updater::download(const DownloadProgress& progress) {
    Busy busy(*this);
    std::optional<UpdateInfo> info;
    {
        std::lock_guard lock(mutex_);
        // Works on a copy, so the mutex is free during the long transfer. Clearing downloaded_
        // first means a failed attempt leaves nothing for install.
        info = pending_;
        downloaded_ = false;
    }
    if (!info) throw UpdateError("no update to download: check for one first");
    // The signature text is read before a byte is fetched.
    Signature::parse(info->signature);
    std::error_code ec;
    // An error is not examined here; a missing folder makes download_to_file fail when it opens
    // the file.
    fs::create_directories(options_.download_dir, ec);
    const fs::path target = archive_path(*info);
    const fs::path partial = fs::path(target.string() + ".part");
    download_to_file(info->url, partial, options_.archive, progress);
    try {
        verify(*info, partial);
    } catch (...) {
        fs::remove(partial, ec);
        throw;
    }
    // The archive gets its final name after verification, so an unverified body exists just under
    // ".part". Both names are in one folder, which lets the rename replace an older archive in a
    // single step.
    fs::rename(partial, target, ec);
    if (ec) {
        fs::remove(partial, ec);
        throw UpdateError("the downloaded update cannot be kept in " + options_.download_dir.string());
    }
    std::lock_guard lock(mutex_);
    downloaded_ = true;
}

void Updater::install() {
    Busy busy(*this);
    std::optional<UpdateInfo> info;
    {
        std::lock_guard lock(mutex_);
        if (downloaded_) info = pending_;
    }
    if (!info) throw UpdateError("no verified update to install: download it first");
    const fs::path file = archive_path(*info);
    std::error_code ec;
    try {
        // The file sat on disk since the download: check it again.
        verify(*info, file);
        installer_->install(file);
    } catch (...) {
        // Taken for a failed check and a failed installer alike. pending_ stays set, so download
        // can be called again without a new check.
        fs::remove(file, ec);
        std::lock_guard lock(mutex_);
        downloaded_ = false;
        throw;
    }
    fs::remove(file, ec);
    std::lock_guard lock(mutex_);
    pending_.reset();
    downloaded_ = false;
}

}  // namespace zuno::updater
