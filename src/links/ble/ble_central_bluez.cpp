/*
 * Drives BlueZ, the Linux Bluetooth service, over D-Bus and presents its object tree as adapters,
 * peripherals and characteristics. Method calls run synchronously on the caller's thread through
 * Bus::call, bounded by a deadline, while signals arrive on one bus thread that runs a GLib main
 * loop. The central, its adapters and its peripherals share one Bus. A stream looks up BlueZ's
 * owner, subscribes on the bus thread and passes signals through a CallbackGate, which cancelling
 * closes first. Reading characteristics also fills the cache that gives notifications their UUIDs.
 */
#include "links/ble/ble_central_bluez.h"

#include "shell/logging.h"

#include <gio/gio.h>
#include <pthread.h>

#include <algorithm>
#include <future>
#include <map>
#include <thread>

namespace zuno::ble {

namespace {

constexpr const char* kBluezName = "org.bluez";
constexpr const char* kAdapterIface = "org.bluez.Adapter1";
constexpr const char* kDeviceIface = "org.bluez.Device1";
constexpr const char* kServiceIface = "org.bluez.GattService1";
constexpr const char* kCharIface = "org.bluez.GattCharacteristic1";
constexpr const char* kPropsIface = "org.freedesktop.DBus.Properties";
constexpr const char* kObjectManagerIface = "org.freedesktop.DBus.ObjectManager";
constexpr const char* kBusName = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";
constexpr std::chrono::milliseconds kServicesPoll{50};
constexpr std::chrono::milliseconds kLocalStepLimit{3000};  // set-up steps on our own bus thread

std::shared_ptr<spdlog::logger> bluez_log() { return logging::get("app_lib::ble_manager"); }

// Drops one reference. A Variant must therefore be built from a reference it may own, not from a
// borrowed or floating one.
struct VariantUnref {
    void operator()(GVariant* v) const {
        if (v) g_variant_unref(v);
    }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;
using SharedVariant = std::shared_ptr<GVariant>;

using Props = std::map<std::string, SharedVariant>;
using Interfaces = std::map<std::string, Props>;
using Objects = std::map<std::string, Interfaces>;  // by object path, so in BlueZ's handle order

// A D-Bus error with its remote name (empty for local errors).
class DbusError : public BleError {
public:
    DbusError(const std::string& message, std::string name) : BleError(message), name_(std::move(name)) {}
    // Lets callers recognise an expected refusal by its D-Bus error name instead of by its message
    // text.
    const std::string& name() const { return name_; }

private:
    std::string name_;
};

// There is no bus, or no BlueZ on it: the machine has no usable adapter.
class NoBluetooth : public BleError {
public:
    using BleError::BleError;
};

// Takes ownership of err and always throws. Everything needed from err is read before it is freed,
// and time-outs of the several GLib and D-Bus kinds, as well as cancellation, become a BleTimeout.
[[noreturn]] void throw_gerror(GError* err) {
    const bool timeout = g_error_matches(err, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
                         g_error_matches(err, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
                         g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
                         g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT) ||
                         g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY);
    std::string name;
    if (g_dbus_error_is_remote_error(err)) {
        gchar* remote = g_dbus_error_get_remote_error(err);
        name = remote ? remote : "";
        g_free(remote);
        // Removes the prefix with the error name that GDBus puts before the message. The name has
        // to be read first, since it is taken from that prefix.
        g_dbus_error_strip_remote_error(err);
    }
    std::string message = err->message ? err->message : "";
    g_error_free(err);
    if (timeout) throw BleTimeout();
    if (message.empty()) message = name;
    throw DbusError(message, name);
}

// Rounds up, so 0.4 ms left becomes 1 and not 0, and throws once the deadline has passed. The
// upper bound stays below G_MAXINT, which GDBus takes as no time-out.
int timeout_ms(Deadline deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) throw BleTimeout();
    return static_cast<int>(std::min<long long>(left, G_MAXINT - 1));
}

// The key is borrowed from dict and copied into the map. The value comes as a new reference that
// SharedVariant takes over, so the result may outlive dict.
Props parse_props(GVariant* dict) {
    Props out;
    GVariantIter it;
    const char* key = nullptr;
    GVariant* value = nullptr;
    g_variant_iter_init(&it, dict);
    while (g_variant_iter_next(&it, "{&sv}", &key, &value)) out.emplace(key, SharedVariant(value, g_variant_unref));
    return out;
}

Interfaces parse_interfaces(GVariant* dict) {
    Interfaces out;
    GVariantIter it;
    const char* iface = nullptr;
    GVariant* props = nullptr;
    g_variant_iter_init(&it, dict);
    while (g_variant_iter_next(&it, "{&s@a{sv}}", &iface, &props)) {
        out.emplace(iface, parse_props(props));
        // The iterator handed over a reference to the inner dictionary; parse_props holds its own
        // references to the values, so this one can go.
        g_variant_unref(props);
    }
    return out;
}

// Both a missing property and one of another type give nullopt. Object paths are accepted because
// a characteristic names its service by path.
std::optional<std::string> prop_string(const Props& props, const char* name) {
    auto it = props.find(name);
    if (it == props.end()) return std::nullopt;
    GVariant* v = it->second.get();
    if (!g_variant_is_of_type(v, G_VARIANT_TYPE_STRING) && !g_variant_is_of_type(v, G_VARIANT_TYPE_OBJECT_PATH)) {
        return std::nullopt;
    }
    return std::string(g_variant_get_string(v, nullptr));
}

std::optional<std::int16_t> prop_int16(const Props& props, const char* name) {
    auto it = props.find(name);
    if (it == props.end() || !g_variant_is_of_type(it->second.get(), G_VARIANT_TYPE_INT16)) return std::nullopt;
    return g_variant_get_int16(it->second.get());
}

// A missing property or one of another type gives an empty list, the same as an empty array.
std::vector<std::string> prop_strings(const Props& props, const char* name) {
    std::vector<std::string> out;
    auto it = props.find(name);
    if (it == props.end() || !g_variant_is_of_type(it->second.get(), G_VARIANT_TYPE_STRING_ARRAY)) return out;
    gsize n = 0;
    const gchar** items = g_variant_get_strv(it->second.get(), &n);
    for (gsize i = 0; i < n; ++i) out.emplace_back(items[i]);
    // Only the array was allocated for us; the strings in it belong to the variant.
    g_free(items);
    return out;
}

// Changes ASCII letters only and ignores the locale, so UUIDs compare alike everywhere.
std::string lower(std::string text) {
    for (auto& c : text) c = static_cast<char>(g_ascii_tolower(c));
    return text;
}

// BlueZ names device objects after the address: .../dev_AA_BB_CC_DD_EE_FF.
std::string address_from_path(const std::string& path) {
    auto slash = path.rfind('/');
    // For /org/bluez/hci0/dev_AA_BB_CC_DD_EE_FF this takes the last segment; without its prefix
    // and with colons for underscores it becomes AA:BB:CC:DD:EE:FF. A path without a slash is used
    // whole.
    std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    if (name.rfind("dev_", 0) == 0) name.erase(0, 4);
    std::replace(name.begin(), name.end(), '_', ':');
    return name;
}

std::uint8_t property_bits(const std::vector<std::string>& flags) {
    static const std::map<std::string, std::uint8_t> kBits = {
        {"broadcast", 0x01},
        {"read", kPropRead},
        {"write-without-response", kPropWriteWithoutResponse},
        {"write", kPropWrite},
        {"notify", kPropNotify},
        {"indicate", kPropIndicate},
        {"authenticated-signed-writes", 0x40},
        {"extended-properties", 0x80},
    };
    // Flags missing from the table are ignored. "read" and "notify" together give 0x02 | 0x10 =
    // 0x12.
    std::uint8_t bits = 0;
    for (const auto& f : flags) {
        if (auto it = kBits.find(f); it != kBits.end()) bits |= it->second;
    }
    return bits;
}

// Copies the bytes out, so the result does not depend on v. An empty array gives empty Bytes.
Bytes variant_bytes(GVariant* v) {
    gsize n = 0;
    auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(v, &n, 1));
    return Bytes(data, data + n);
}

}  // namespace

// ---- the bus: one private connection and one thread for its signals --------------

class BluezCentral::Bus : public std::enable_shared_from_this<Bus> {
public:
    // One signal filter. An unset path or arg0 matches any value. iface and member are bare
    // pointers, so they must point to constants that outlive the subscription.
    struct Match {
        std::string sender;
        const char* iface;
        const char* member;
        std::optional<std::string> path;
        std::optional<std::string> arg0;
    };
    using SignalFn = std::function<void(const std::string& path, const std::string& member, GVariant* params)>;

    // The context and loop exist before the thread starts, because the thread uses them at once.
    explicit Bus(std::optional<std::string> address)
        : address_(std::move(address)), ctx_(g_main_context_new()), loop_(g_main_loop_new(ctx_, FALSE)) {
        thread_ = std::thread([this] {
            pthread_setname_np(pthread_self(), "ble-dbus");
            // GDBus delivers signals to the thread-default context of the thread that subscribes,
            // so this is what brings them to this loop.
            g_main_context_push_thread_default(ctx_);
            g_main_loop_run(loop_);
            g_main_context_pop_thread_default(ctx_);
        });
    }

    ~Bus() {
        // Quitting is posted as a source on the loop itself. A direct g_main_loop_quit could come
        // before g_main_loop_run and have no effect, and the join below would then wait forever.
        GSource* quit = g_idle_source_new();
        g_source_set_callback(
            quit,
            [](gpointer loop) {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            loop_, nullptr);
        g_source_attach(quit, ctx_);
        g_source_unref(quit);
        // The thread has to be gone before the connection, loop and context it uses are released.
        if (thread_.joinable()) thread_.join();
        if (conn_) {
            g_dbus_connection_close_sync(conn_, nullptr, nullptr);
            g_object_unref(conn_);
        }
        g_main_loop_unref(loop_);
        g_main_context_unref(ctx_);
    }

    // The connection, opened on first use (and again after it closed).
    GDBusConnection* connection(Deadline deadline) {
        // Held while connecting, so threads that arrive together wait and share one connection.
        // The pointer returned is borrowed; the Bus keeps the reference.
        std::lock_guard lock(mutex_);
        if (conn_ && g_dbus_connection_is_closed(conn_)) {
            g_object_unref(conn_);
            conn_ = nullptr;
        }
        if (conn_) return conn_;
        GError* err = nullptr;
        std::string address;
        if (address_) {
            address = *address_;
        } else {
            gchar* system = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &err);
            if (!system) {
                std::string why = err->message;
                g_error_free(err);
                // A type of its own lets adapters() treat a missing bus as no adapters instead of
                // an error.
                throw NoBluetooth(why);
            }
            address = system;
            g_free(system);
        }
        // The handshake is bounded: a timer on the bus thread cancels it.
        GCancellable* cancel = g_cancellable_new();
        GSource* timer = g_timeout_source_new(static_cast<guint>(timeout_ms(deadline)));
        g_source_set_callback(
            timer,
            [](gpointer c) {
                g_cancellable_cancel(G_CANCELLABLE(c));
                return G_SOURCE_REMOVE;
            },
            g_object_ref(cancel), g_object_unref);
        // The timer must sit on the bus thread's context, because the calling thread is blocked in
        // the connect call below and could not fire it.
        g_source_attach(timer, ctx_);
        // The message-bus flag makes GLib introduce itself to the bus daemon and so obtain a
        // unique name, as a bus requires before it routes messages.
        GDBusConnection* c = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, cancel, &err);
        // The handshake is over either way. Destroying the source also drops its reference to the
        // cancellable.
        g_source_destroy(timer);
        g_source_unref(timer);
        g_object_unref(cancel);
        if (!c) {
            std::string why = err->message;
            g_error_free(err);
            throw NoBluetooth(why);
        }
        // With this setting on, GLib would end the whole process when the bus goes away.
        g_dbus_connection_set_exit_on_close(c, FALSE);
        conn_ = c;
        return conn_;
    }

    // The path of all synchronous requests. A null params sends no arguments, and a null
    // reply_type accepts any reply.
    Variant call(const std::string& path, const char* iface, const char* method, GVariant* params,
                 const GVariantType* reply_type, Deadline deadline, const char* destination = kBluezName) {
        // A freshly built variant is floating. It is sunk and owned before connection() can throw,
        // so it is released on each way out.
        if (params) g_variant_ref_sink(params);
        Variant owned_params(params);
        GDBusConnection* c = connection(deadline);
        // Computed after connection(), so the time spent connecting counts against the same
        // deadline.
        const int ms = timeout_ms(deadline);
        GError* err = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(c, destination, path.c_str(), iface, method, params, reply_type,
                                                      G_DBUS_CALL_FLAGS_NONE, ms, nullptr, &err);
        if (!reply) throw_gerror(err);
        return Variant(reply);
    }

    // The unique name of the BlueZ service, or nullopt when it is not running.
    std::optional<std::string> bluez_owner(Deadline deadline) {
        try {
            // This question goes to the bus daemon, not to BlueZ, hence the other destination.
            auto reply = call(kBusPath, kBusName, "GetNameOwner", g_variant_new("(s)", kBluezName),
                              G_VARIANT_TYPE("(s)"), deadline, kBusName);
            const char* owner = nullptr;
            g_variant_get(reply.get(), "(&s)", &owner);
            return std::string(owner);
        } catch (const DbusError& e) {
            // The daemon's normal answer when BlueZ is not running; other errors are real failures
            // and pass on.
            if (e.name() == "org.freedesktop.DBus.Error.NameHasNoOwner") return std::nullopt;
            throw;
        }
    }

    // Reads the whole object tree in one round trip. The result is a snapshot that later signals
    // do not update.
    Objects managed_objects(Deadline deadline) {
        auto reply =
            call("/", kObjectManagerIface, "GetManagedObjects", nullptr, G_VARIANT_TYPE("(a{oa{sa{sv}}})"), deadline);
        Objects out;
        Variant dict(g_variant_get_child_value(reply.get(), 0));
        GVariantIter it;
        const char* path = nullptr;
        GVariant* ifaces = nullptr;
        g_variant_iter_init(&it, dict.get());
        while (g_variant_iter_next(&it, "{&o@a{sa{sv}}}", &path, &ifaces)) {
            out.emplace(path, parse_interfaces(ifaces));
            g_variant_unref(ifaces);
        }
        return out;
    }

    // The reply wraps the value in a variant; this returns the inner value, whose type the caller
    // still has to check.
    Variant get_property(const std::string& path, const char* iface, const char* name, Deadline deadline) {
        auto reply =
            call(path, kPropsIface, "Get", g_variant_new("(ss)", iface, name), G_VARIANT_TYPE("(v)"), deadline);
        GVariant* value = nullptr;
        g_variant_get(reply.get(), "(v)", &value);
        return Variant(value);
    }

    std::unique_ptr<Subscription> subscribe(std::vector<Match> matches, SignalFn fn,
                                            std::shared_ptr<CallbackGate> gate);

private:
    // One is allocated per signal subscription, and GLib deletes it through the destroy function
    // given when subscribing.
    struct Handler {
        std::shared_ptr<CallbackGate> gate;
        SignalFn fn;
    };
    // Runs on the bus thread. A signal that was already queued when the stream was cancelled still
    // gets here, and the closed gate drops it.
    static void on_signal(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar* member,
                          GVariant* params, gpointer data) {
        auto* handler = static_cast<Handler*>(data);
        handler->gate->deliver([&] { handler->fn(path, member, params); });
    }

    // Runs fn on the bus thread (signal subscriptions deliver to the context
    // they were made in) and waits for it.
    void invoke(std::function<void()> fn) {
        // Shared because the waiter can give up first: the queued holder then keeps the task alive
        // until it has run.
        auto task = std::make_shared<std::packaged_task<void()>>(std::move(fn));
        auto done = task->get_future();
        using Holder = std::shared_ptr<std::packaged_task<void()>>;
        // When called on the bus thread itself, GLib runs the function directly, so the wait below
        // finds it done and does not deadlock.
        g_main_context_invoke_full(
            ctx_, G_PRIORITY_DEFAULT,
            [](gpointer p) {
                (**static_cast<Holder*>(p))();
                return G_SOURCE_REMOVE;
            },
            new Holder(task), [](gpointer p) { delete static_cast<Holder*>(p); });
        // Giving up does not withdraw the task. It may still run later, so fn must own all it
        // touches.
        if (done.wait_for(kLocalStepLimit) != std::future_status::ready) throw BleTimeout();
        // Rethrows here whatever fn threw on the bus thread.
        done.get();
    }

    std::optional<std::string> address_;
    GMainContext* ctx_;
    GMainLoop* loop_;
    std::thread thread_;
    std::mutex mutex_;
    GDBusConnection* conn_ = nullptr;
};

namespace {

// The signal subscriptions of one stream. Shared with the set-up step on the
// bus thread, so a set-up that finishes late still finds it (and, once the
// stream was cancelled, undoes what it added).
class BusSubscription {
public:
    // Takes a reference of its own, so unsubscribing still has a valid connection after the Bus
    // has replaced a closed one.
    BusSubscription(GDBusConnection* conn, std::shared_ptr<CallbackGate> gate)
        : conn_(G_DBUS_CONNECTION(g_object_ref(conn))), gate_(std::move(gate)) {}
    ~BusSubscription() {
        cancel();
        g_object_unref(conn_);
    }
    void add(guint id) {
        {
            std::lock_guard lock(mutex_);
            if (!cancelled_) {
                ids_.push_back(id);
                return;
            }
        }
        // The stream was cancelled before this id arrived, and cancel() will not see it, so it is
        // undone on the spot.
        g_dbus_connection_signal_unsubscribe(conn_, id);
    }
    // The gate closes first, so no callback runs after this returns, even while GLib is still
    // removing the subscriptions. The ids are swapped out under the lock, which makes a second
    // call find nothing to do.
    void cancel() {
        gate_->close();
        std::vector<guint> ids;
        {
            std::lock_guard lock(mutex_);
            cancelled_ = true;
            ids.swap(ids_);
        }
        for (guint id : ids) g_dbus_connection_signal_unsubscribe(conn_, id);
    }

private:
    GDBusConnection* conn_;
    std::shared_ptr<CallbackGate> gate_;
    std::mutex mutex_;
    std::vector<guint> ids_;
    bool cancelled_ = false;
};

// Destroying the stream cancels it, so the caller must keep it for as long as it wants callbacks.
// The BusSubscription may live on in a set-up step that is still queued.
class BusStream final : public Subscription {
public:
    explicit BusStream(std::shared_ptr<BusSubscription> sub) : sub_(std::move(sub)) {}
    ~BusStream() override { sub_->cancel(); }
    void cancel() override { sub_->cancel(); }

private:
    std::shared_ptr<BusSubscription> sub_;
};

}  // namespace

std::unique_ptr<Subscription> BluezCentral::Bus::subscribe(std::vector<Match> matches, SignalFn fn,
                                                           std::shared_ptr<CallbackGate> gate) {
    GDBusConnection* c = connection(Clock::now() + kLocalStepLimit);
    auto sub = std::make_shared<BusSubscription>(c, gate);
    // Created before the set-up step: if invoke() times out, its destructor marks the subscription
    // cancelled, and a late set-up then removes each id it adds.
    auto stream = std::make_unique<BusStream>(sub);
    // Captures by value, because the step may run after this function has thrown. The bare
    // connection pointer stays valid through the reference that sub holds.
    invoke([sub, c, matches = std::move(matches), fn = std::move(fn), gate] {
        for (const auto& m : matches) {
            // Each match gets its own copy of fn, so state that must be common to a stream's
            // signals has to sit behind a shared pointer, as the ended flag does.
            guint id = g_dbus_connection_signal_subscribe(
                c, m.sender.c_str(), m.iface, m.member, m.path ? m.path->c_str() : nullptr,
                m.arg0 ? m.arg0->c_str() : nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &Bus::on_signal, new Handler{gate, fn},
                [](gpointer p) { delete static_cast<Handler*>(p); });
            sub->add(id);
        }
    });
    return stream;
}

// ---- peripherals ---------------------------------------------------------------

namespace {

// The characteristic UUIDs of one device by object path, for notifications.
struct UuidCache {
    // Guards by_path, which a caller's thread replaces and the bus thread reads.
    std::mutex mutex;
    std::map<std::string, std::string> by_path;
};

// Holds the properties as they were when the adapter listed its peripherals; connection state and
// GATT data are asked from BlueZ on each call. The UUID cache is shared with running streams,
// which may outlive this object.
class BluezPeripheral final : public Peripheral {
public:
    BluezPeripheral(std::shared_ptr<BluezCentral::Bus> bus, std::string path, std::string address, Props props)
        : bus_(std::move(bus)), path_(std::move(path)), address_(std::move(address)), props_(std::move(props)) {}

    std::string id() const override { return address_; }

    // Answers from the stored snapshot without a D-Bus call, so the deadline plays no part and a
    // fresh RSSI needs a new listing.
    std::optional<PeripheralProperties> properties(Deadline) override {
        PeripheralProperties p;
        p.local_name = prop_string(props_, "Name");
        p.rssi = prop_int16(props_, "RSSI");
        p.services = prop_strings(props_, "UUIDs");
        return p;
    }

    bool is_connected(Deadline deadline) override {
        auto v = bus_->get_property(path_, kDeviceIface, "Connected", deadline);
        // A value that is not a boolean counts as not connected.
        return g_variant_is_of_type(v.get(), G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(v.get());
    }

    void connect(Deadline deadline) override { bus_->call(path_, kDeviceIface, "Connect", nullptr, nullptr, deadline); }

    void disconnect(Deadline deadline) override {
        bus_->call(path_, kDeviceIface, "Disconnect", nullptr, nullptr, deadline);
    }

    // BlueZ discovers the services itself after connecting; wait until it
    // reports them resolved.
    void discover_services(Deadline deadline) override {
        for (;;) {
            auto resolved = bus_->get_property(path_, kDeviceIface, "ServicesResolved", deadline);
            if (g_variant_is_of_type(resolved.get(), G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(resolved.get())) {
                return;
            }
            // Without this check a dropped link would be polled until the deadline and reported as
            // a time-out.
            if (!is_connected(deadline)) throw BleError("device disconnected during service discovery");
            // Gives up when the next pause would reach the deadline: with 40 ms left and a pause
            // of 50 ms it throws now.
            if (Clock::now() + kServicesPoll >= deadline) throw BleTimeout();
            std::this_thread::sleep_for(kServicesPoll);
        }
    }

    // Picks this device's characteristics out of one snapshot of the object tree, looks up each
    // one's service in the same snapshot, and replaces the UUID cache as a side effect.
    std::vector<Characteristic> characteristics(Deadline deadline) override {
        const Objects objects = bus_->managed_objects(deadline);
        const std::string prefix = path_ + "/";
        std::vector<Characteristic> out;
        std::map<std::string, std::string> by_path;
        for (const auto& [path, ifaces] : objects) {
            if (path.rfind(prefix, 0) != 0) continue;
            auto it = ifaces.find(kCharIface);
            if (it == ifaces.end()) continue;
            Characteristic c;
            c.uuid = lower(prop_string(it->second, "UUID").value_or(""));
            c.properties = property_bits(prop_strings(it->second, "Flags"));
            c.handle = path;
            // The property holds the service's object path. If that object is not in the snapshot,
            // service_uuid stays empty.
            if (auto service = prop_string(it->second, "Service")) {
                if (auto s = objects.find(*service); s != objects.end()) {
                    if (auto si = s->second.find(kServiceIface); si != s->second.end()) {
                        c.service_uuid = lower(prop_string(si->second, "UUID").value_or(""));
                    }
                }
            }
            // Has to come before the next line, which moves c away.
            by_path[path] = c.uuid;
            out.push_back(std::move(c));
        }
        // Locked only after the D-Bus round trip, so the bus thread never waits for the radio
        // here. It sees either the old map or the complete new one.
        std::lock_guard lock(cache_->mutex);
        cache_->by_path = std::move(by_path);
        return out;
    }

    // Only asks BlueZ to start reporting values. They arrive as PropertiesChanged signals, so a
    // caller also needs a stream from notifications().
    void subscribe(const Characteristic& c, Deadline deadline) override {
        bus_->call(c.handle, kCharIface, "StartNotify", nullptr, nullptr, deadline);
    }

    void unsubscribe(const Characteristic& c, Deadline deadline) override {
        bus_->call(c.handle, kCharIface, "StopNotify", nullptr, nullptr, deadline);
    }

    void write(const Characteristic& c, const Bytes& value, WriteType type, Deadline deadline) override {
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
        // BlueZ takes "request" for a write that the peripheral acknowledges and "command" for one
        // without a response.
        g_variant_builder_add(&options, "{sv}", "type",
                              g_variant_new_string(type == WriteType::WithResponse ? "request" : "command"));
        // Copies the value. The floating variant and the builder are both consumed by
        // g_variant_new below, so neither is released here.
        GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, value.data(), value.size(), 1);
        bus_->call(c.handle, kCharIface, "WriteValue", g_variant_new("(@aya{sv})", bytes, &options), nullptr, deadline);
    }

    std::unique_ptr<Subscription> notifications(std::function<void(const Notification&)> on_item,
                                                std::function<void()> on_end) override {
        const Deadline deadline = Clock::now() + kLocalStepLimit;
        // The signals are matched on BlueZ's unique name, which changes when the service restarts.
        // A stream therefore does not carry over to a new instance; NameOwnerChanged ends it.
        auto owner = bus_->bluez_owner(deadline);
        if (!owner) throw BleError("the Bluetooth service is not running");
        bool known = false;
        {
            std::lock_guard lock(cache_->mutex);
            known = !cache_->by_path.empty();
        }
        if (!known) {
            // Filled by the GATT set-up; read now when that was skipped.
            try {
                // A failure here does not prevent the stream. Values from unknown paths are
                // dropped until a later characteristics() call fills the shared cache.
                characteristics(deadline);
            } catch (const std::exception&) {}
        }
        auto ended = std::make_shared<bool>(false);  // touched only inside the gate, one callback at a time
        auto fn = [path = path_, cache = cache_, ended, on_item = std::move(on_item), on_end = std::move(on_end)](
                      const std::string& signal_path, const std::string& member, GVariant* params) {
            // One lost link can show up as several signals, such as Connected turning false and
            // then the object's removal; on_end still runs only once.
            if (*ended) return;
            auto end = [&] {
                *ended = true;
                on_end();
            };
            if (member == "PropertiesChanged") {
                // The arguments of PropertiesChanged are the interface name, the changed
                // properties and the names of invalidated ones.
                Variant iface_v(g_variant_get_child_value(params, 0));
                Variant changed(g_variant_get_child_value(params, 1));
                const std::string iface = g_variant_get_string(iface_v.get(), nullptr);
                // The first match has no path, so values from other devices' characteristics
                // arrive here as well and are sorted out by prefix.
                if (iface == kCharIface && signal_path.rfind(path + "/", 0) == 0) {
                    Variant value(g_variant_lookup_value(changed.get(), "Value", G_VARIANT_TYPE_BYTESTRING));
                    // Other characteristic properties change too; without a Value there is nothing
                    // to deliver.
                    if (!value) return;
                    std::string uuid;
                    {
                        // The UUID is copied and the lock released before on_item runs, so the
                        // callback does not hold up a thread in characteristics() and may call it
                        // itself.
                        std::lock_guard lock(cache->mutex);
                        auto it = cache->by_path.find(signal_path);
                        if (it == cache->by_path.end()) return;
                        uuid = it->second;
                    }
                    on_item(Notification{uuid, variant_bytes(value.get())});
                } else if (iface == kDeviceIface && signal_path == path) {
                    Variant connected(g_variant_lookup_value(changed.get(), "Connected", G_VARIANT_TYPE_BOOLEAN));
                    // A change to true is not an end, and a change that does not mention Connected
                    // says nothing about the link.
                    if (connected && !g_variant_get_boolean(connected.get())) end();
                }
            } else if (member == "InterfacesRemoved") {
                const char* object = nullptr;
                g_variant_get(params, "(&o@as)", &object, nullptr);
                // BlueZ has dropped the device object itself, so no more signals can come from its
                // path.
                if (object && path == object) end();
            } else if (member == "NameOwnerChanged") {
                const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
                g_variant_get(params, "(&s&s&s)", &name, &old_owner, &new_owner);
                // An empty new owner means that the service has left the bus.
                if (name && std::string(name) == kBluezName && new_owner && !*new_owner) end();
            }
        };
        // The first argument of PropertiesChanged is the interface name, so arg0 narrows those
        // signals on the bus side. The characteristic match has to leave the path open because it
        // covers many objects below the device.
        std::vector<BluezCentral::Bus::Match> matches = {
            {*owner, kPropsIface, "PropertiesChanged", std::nullopt, std::string(kCharIface)},
            {*owner, kPropsIface, "PropertiesChanged", path_, std::string(kDeviceIface)},
            {*owner, kObjectManagerIface, "InterfacesRemoved", std::string("/"), std::nullopt},
            {kBusName, kBusName, "NameOwnerChanged", std::string(kBusPath), std::string(kBluezName)},
        };
        return bus_->subscribe(std::move(matches), std::move(fn), std::make_shared<CallbackGate>());
    }

private:
    std::shared_ptr<BluezCentral::Bus> bus_;
    std::string path_;
    std::string address_;
    Props props_;
    std::shared_ptr<UuidCache> cache_ = std::make_shared<UuidCache>();
};

class BluezAdapter final : public Adapter {
public:
    BluezAdapter(std::shared_ptr<BluezCentral::Bus> bus, std::string path)
        : bus_(std::move(bus)), path_(std::move(path)) {}

    void start_scan(Deadline deadline) override {
        // Low-energy devices only; no service filter.
        try {
            GVariantBuilder filter;
            g_variant_builder_init(&filter, G_VARIANT_TYPE("a{sv}"));
            g_variant_builder_add(&filter, "{sv}", "Transport", g_variant_new_string("le"));
            bus_->call(path_, kAdapterIface, "SetDiscoveryFilter", g_variant_new("(a{sv})", &filter), nullptr,
                       deadline);
        } catch (const BleTimeout&) {
            // Must stand before the BleError handler, which would catch it as a base class. With
            // the deadline spent there is no point in starting the scan, whereas a refused filter
            // only makes the scan broader.
            throw;
        } catch (const BleError& e) {
            bluez_log()->debug("[BLE] discovery filter not set: {}", e.what());
        }
        try {
            bus_->call(path_, kAdapterIface, "StartDiscovery", nullptr, nullptr, deadline);
        } catch (const DbusError& e) {
            // Our own discovery session is already running: that is a scan.
            if (e.name() != "org.bluez.Error.InProgress") throw;
        }
    }

    void stop_scan(Deadline deadline) override {
        bus_->call(path_, kAdapterIface, "StopDiscovery", nullptr, nullptr, deadline);
    }

    std::vector<std::shared_ptr<Peripheral>> peripherals(Deadline deadline) override {
        // The trailing slash keeps hci1 from also matching the objects of hci10.
        const std::string prefix = path_ + "/";
        std::vector<std::shared_ptr<Peripheral>> out;
        // The snapshot is a temporary that lasts for the loop and is not const, so each device's
        // properties can be moved into its peripheral.
        for (auto& [path, ifaces] : bus_->managed_objects(deadline)) {
            if (path.rfind(prefix, 0) != 0) continue;
            auto it = ifaces.find(kDeviceIface);
            if (it == ifaces.end()) continue;
            // Read before the properties are moved away in the next line.
            std::string address = prop_string(it->second, "Address").value_or(address_from_path(path));
            out.push_back(std::make_shared<BluezPeripheral>(bus_, path, std::move(address), std::move(it->second)));
        }
        return out;
    }

    std::unique_ptr<Subscription> events(std::function<void(const AdapterEvent&)> on_event,
                                         std::function<void()> on_end) override {
        auto owner = bus_->bluez_owner(Clock::now() + kLocalStepLimit);
        if (!owner) throw BleError("the Bluetooth service is not running");
        // Shared by the copies of the handler that the four matches get, so an end seen by one
        // silences the others.
        auto ended = std::make_shared<bool>(false);
        auto fn = [path = path_, ended, on_event = std::move(on_event), on_end = std::move(on_end)](
                      const std::string& signal_path, const std::string& member, GVariant* params) {
            if (*ended) return;
            const std::string prefix = path + "/";
            if (member == "InterfacesAdded") {
                const char* object = nullptr;
                GVariant* ifaces = nullptr;
                g_variant_get(params, "(&o@a{sa{sv}})", &object, &ifaces);
                // Takes ownership before the early returns below, so the dictionary is released on
                // each of them.
                Variant owned(ifaces);
                if (!object || std::string(object).rfind(prefix, 0) != 0) return;
                const Interfaces parsed = parse_interfaces(ifaces);
                auto device = parsed.find(kDeviceIface);
                // Services and characteristics are announced as added objects too; only a device
                // object counts as a discovery.
                if (device == parsed.end()) return;
                on_event({AdapterEvent::Kind::Discovered,
                          prop_string(device->second, "Address").value_or(address_from_path(object))});
            } else if (member == "PropertiesChanged") {
                // The match is open to any path, so devices of other adapters have to be left out
                // here.
                if (signal_path.rfind(prefix, 0) != 0) return;
                Variant changed(g_variant_get_child_value(params, 1));
                Variant connected(g_variant_lookup_value(changed.get(), "Connected", G_VARIANT_TYPE_BOOLEAN));
                // Signal strength and other properties change as well; only a change of Connected
                // becomes an event.
                if (!connected) return;
                // This signal carries no address, so it is derived from the path, in the form that
                // peripheral ids have.
                on_event({g_variant_get_boolean(connected.get()) ? AdapterEvent::Kind::Connected
                                                                 : AdapterEvent::Kind::Disconnected,
                          address_from_path(signal_path)});
            } else if (member == "InterfacesRemoved") {
                const char* object = nullptr;
                g_variant_get(params, "(&o@as)", &object, nullptr);
                // Only the removal of the adapter itself ends the stream; a removed device is
                // passed over.
                if (object && path == object) {
                    *ended = true;
                    on_end();
                }
            } else if (member == "NameOwnerChanged") {
                const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
                g_variant_get(params, "(&s&s&s)", &name, &old_owner, &new_owner);
                if (name && std::string(name) == kBluezName && new_owner && !*new_owner) {
                    *ended = true;
                    on_end();
                }
            }
        };
        std::vector<BluezCentral::Bus::Match> matches = {
            {*owner, kObjectManagerIface, "InterfacesAdded", std::string("/"), std::nullopt},
            {*owner, kObjectManagerIface, "InterfacesRemoved", std::string("/"), std::nullopt},
            {*owner, kPropsIface, "PropertiesChanged", std::nullopt, std::string(kDeviceIface)},
            {kBusName, kBusName, "NameOwnerChanged", std::string(kBusPath), std::string(kBluezName)},
        };
        return bus_->subscribe(std::move(matches), std::move(fn), std::make_shared<CallbackGate>());
    }

private:
    std::shared_ptr<BluezCentral::Bus> bus_;
    std::string path_;
};

}  // namespace

// ---- the central ------------------------------------------------------------------

BluezCentral::BluezCentral(std::optional<std::string> bus_address)
    : bus_(std::make_shared<Bus>(std::move(bus_address))) {}

// Adapters and peripherals that were handed out share the Bus, so its thread and connection last
// until the final one is gone. A stream holds the connection but not the Bus, and falls silent
// after that.
BluezCentral::~BluezCentral() = default;

std::vector<std::shared_ptr<Adapter>> BluezCentral::adapters(Deadline deadline) {
    try {
        // A machine without Bluetooth is an ordinary case and gives an empty list, here and for a
        // missing bus below. A time-out or another D-Bus error still reaches the caller.
        if (!bus_->bluez_owner(deadline)) {
            bluez_log()->info("[BLE] the Bluetooth service (BlueZ) is not running");
            return {};
        }
    } catch (const NoBluetooth& e) {
        bluez_log()->info("[BLE] no system bus for Bluetooth: {}", e.what());
        return {};
    }
    std::vector<std::shared_ptr<Adapter>> out;
    for (const auto& [path, ifaces] : bus_->managed_objects(deadline)) {
        // Objects are ordered by path, so adapters come out in path order, hci0 before hci1.
        if (ifaces.count(kAdapterIface)) out.push_back(std::make_shared<BluezAdapter>(bus_, path));
    }
    return out;
}

}  // namespace zuno::ble
