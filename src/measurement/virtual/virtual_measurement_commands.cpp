/*
 * Decodes processing requests from JSON, picks the simulator channel that serves them, and
 * publishes the result as key=value text. A single request runs through resolve_channel and
 * processing_text into two files, and its requested-to-resolved pair is then kept in a
 * process-wide map. A group request carries channel numbers but no processing values, so it
 * translates them through that map; a channel with no earlier single request stands for itself.
 * Decoders throw std::invalid_argument and the layers above prefix the field or item, while failed
 * publishing or group validation ends in a CommandError.
 */
#include "measurement/virtual/virtual_measurement_commands.h"

#include "base/guarded.h"
#include "measurement/virtual/virtual_measurement_files.h"
#include "shell/command_registry.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

namespace zuno::virtual_measurement {

namespace {

// Profiles are looked up for channels 0 to 31. A request for channel 32 or above can still be
// redirected to one of these, or returned unchanged, but its own profile is not consulted.
constexpr std::uint32_t kProfileChannels = 32;

// Created on first use and shared by set_processing, which writes it, and set_processing_group,
// which reads it. The key is the requested channel and the value the resolved one; a later request
// for the same channel overwrites the entry.
Guarded<std::map<std::uint32_t, std::uint32_t>>& resolution_map() {
    static Guarded<std::map<std::uint32_t, std::uint32_t>> map;
    return map;
}

// Reads field `index`/`key` of a record given as object or array.
class RecordReader {
public:
    // The exact length check is what lets find() index an array without a bounds test. Optional
    // fields still occupy their slot, so a crossover without a filter type is written as [80, 24,
    // null, 0.7, false]. Unknown keys of an object are not reported.
    RecordReader(const Json& value, const char* record, std::size_t fields) : value_(value) {
        if (value.is_array()) {
            if (value.size() != fields)
                throw std::invalid_argument(
                    fmt::format("invalid length {}, expected {} with {} elements", value.size(), record, fields));
        } else if (!value.is_object()) {
            throw std::invalid_argument(fmt::format("expected {} as an object or a list", record));
        }
    }
    template <class T>
    T required(std::size_t index, const char* key) const {
        const Json* v = find(index, key);
        // In an array, null is the one way to leave a field out, so null and an absent key are
        // treated alike here and in optional().
        if (!v || v->is_null()) throw std::invalid_argument(fmt::format("missing field `{}`", key));
        return decode<T>(*v, key);
    }
    template <class T>
    std::optional<T> optional(std::size_t index, const char* key) const {
        const Json* v = find(index, key);
        if (!v || v->is_null()) return std::nullopt;
        return decode<T>(*v, key);
    }
    // Returns nullptr just for an absent object key; an array slot gives a pointer that may refer
    // to a JSON null, which is why callers test both. The pointer refers into the record being
    // read.
    const Json* find(std::size_t index, const char* key) const {
        if (value_.is_array()) return &value_[index];
        auto it = value_.find(key);
        return it == value_.end() ? nullptr : &*it;
    }

private:
    template <class T>
    static T decode(const Json& v, const char* key) {
        try {
            return decode_json_value<T>(v);
        } catch (const std::invalid_argument& e) {
            // Nested records add one prefix per level, so a wrong frequency inside a filter reads
            // "field `hpf`: field `freq`: ..." by the time it leaves processing_from_json.
            throw std::invalid_argument(fmt::format("field `{}`: {}", key, e.what()));
        }
    }
    // A reference, not a copy: the JSON value has to outlive the reader.
    const Json& value_;
};

// Fixed notation with six decimals, so 1000 becomes "1000.000000" and values below half a
// millionth become zero.
std::string six(double v) { return fmt::format("{:.6f}", v); }
int bit(bool v) { return v ? 1 : 0; }

// Compares against explicit ASCII ranges, so the locale has no influence. Line breaks and '=' are
// refused, which keeps an accepted id within its one line of the published text.
bool plain_id(const std::string& s, std::size_t max) {
    if (s.empty() || s.size() > max) return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n\f\v");
    // Without this return, a string of nothing but whitespace would pass npos to substr, which
    // throws.
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t\r\n\f\v") - b + 1);
}

// {1, 2, 5} becomes "1,2,5"; an empty list becomes an empty string.
std::string joined(const std::vector<std::uint32_t>& list) {
    std::string out;
    for (std::size_t i = 0; i < list.size(); ++i) out += (i ? "," : "") + std::to_string(list[i]);
    return out;
}

}  // namespace

VirtualCrossover crossover_from_json(const Json& value) {
    RecordReader r(value, "struct VirtualCrossover", 5);
    VirtualCrossover x;
    x.freq = r.required<double>(0, "freq");
    x.slope = r.required<double>(1, "slope");
    x.filter_type = r.optional<std::string>(2, "filterType").value_or("Butterworth");
    x.q = r.required<double>(3, "q");
    x.bypass = r.required<bool>(4, "bypass");
    return x;
}

VirtualEqBand eq_band_from_json(const Json& value) {
    RecordReader r(value, "struct VirtualEqBand", 4);
    VirtualEqBand b;
    b.freq = r.required<double>(0, "freq");
    b.gain = r.required<double>(1, "gain");
    b.q = r.required<double>(2, "q");
    b.mode = r.optional<std::string>(3, "mode").value_or(default_mode());
    return b;
}

VirtualProcessing processing_from_json(const Json& value) {
    RecordReader r(value, "struct VirtualProcessing", 9);
    VirtualProcessing p;
    p.generation = r.optional<std::string>(0, "generation").value_or("");
    p.output_level_db = r.required<double>(1, "outputLevelDb");
    p.mute = r.required<bool>(2, "mute");
    p.polarity_inverted = r.required<bool>(3, "polarityInverted");
    p.delay_frames = r.required<double>(4, "delayFrames");
    p.delay_bypass = r.required<bool>(5, "delayBypass");
    p.xover_bypass = r.required<bool>(6, "xoverBypass");
    // The tuples hold pointers to the two optional members of `p`, so assigning through `slot`
    // fills the result directly. An absent or null filter leaves its member empty, and
    // processing_text then writes no line for it.
    for (auto [index, key, slot] :
         {std::tuple{std::size_t{7}, "hpf", &p.hpf}, std::tuple{std::size_t{8}, "lpf", &p.lpf}}) {
        const Json* v = r.find(index, key);
        if (v && !v->is_null()) {
            try {
                *slot = crossover_from_json(*v);
            } catch (const std::invalid_argument& e) {
                throw std::invalid_argument(fmt::format("field `{}`: {}", key, e.what()));
            }
        }
    }
    return p;
}

// Without a usable id the requested channel is returned as it is. Otherwise the preference is: the
// requested channel itself, the lowest matching channel with an impulse, the lowest matching
// channel, and finally the requested channel. If channel 4 is requested and channels 2 (no
// impulse) and 6 (impulse) match, `first` starts at 2 and moves to 6; a further match at 9 changes
// nothing.
std::uint32_t resolve_channel(std::uint32_t requested, const std::optional<std::string>& profile_id) {
    if (!profile_id) return requested;
    const std::string id = trimmed(*profile_id);
    if (id.empty()) return requested;
    std::map<std::uint32_t, SimulatorProfile> profiles;
    // The profile files are read again on each call that has an id, so changes on disk take effect
    // at once. Channels whose profile cannot be read are left out of the search.
    for (std::uint32_t c = 0; c < kProfileChannels; ++c) {
        if (auto p = read_simulator_profile(c)) profiles.emplace(c, *p);
    }
    auto own = profiles.find(requested);
    // The channel's own match wins even when it has no impulse and another match does.
    if (own != profiles.end() && own->second.semantic_id == id) return requested;
    std::optional<std::uint32_t> first;
    bool first_has_impulse = false;
    // std::map iterates in ascending key order, which is what makes "first" mean the lowest
    // channel.
    for (const auto& [c, p] : profiles) {
        if (p.semantic_id != id) continue;
        if (!first) {
            first = c;
            first_has_impulse = p.has_impulse;
        } else if (!first_has_impulse && p.has_impulse) {
            first = c;  // a match that carries a measured response wins
            first_has_impulse = true;
        }
    }
    return first.value_or(requested);
}

// Keeps both channel numbers, since the resolved one may differ from the requested one. Fields
// that are absent or unusable are dropped line by line instead of failing the request.
std::string processing_text(const ProcessingRequest& r, std::uint32_t resolved) {
    const auto& p = r.processing;
    std::string t = fmt::format("version=2\nsource=auto\nrequested_channel={}\nchannel={}\neq_bypass={}\n",
                                r.channel_index, resolved, bit(r.eq_bypass));
    if (!p.generation.empty()) t += fmt::format("generation={}\n", p.generation);
    t += fmt::format(
        "output_level_db={}\nmute={}\npolarity_inverted={}\ndelay_frames={}\ndelay_bypass={}\nxover_bypass={}\n",
        six(p.output_level_db), bit(p.mute), bit(p.polarity_inverted), six(p.delay_frames), bit(p.delay_bypass),
        bit(p.xover_bypass));
    // Each pair points to an optional: `*filter` tests for presence and `**filter` is the
    // crossover itself.
    for (auto [name, filter] : {std::pair{"hpf", &p.hpf}, std::pair{"lpf", &p.lpf}}) {
        if (!*filter) continue;
        const auto& x = **filter;
        // The isfinite tests reject NaN and infinity. A slope of 0 is accepted, while frequency
        // and q must be above 0. A bypassed filter is still written, with 1 as its last value, for
        // example "hpf=80.000000,24.000000,0.700000,Butterworth,1".
        if (!(std::isfinite(x.freq) && x.freq > 0 && std::isfinite(x.slope) && x.slope >= 0 && std::isfinite(x.q) &&
              x.q > 0))
            continue;
        t +=
            fmt::format("{}={},{},{},{},{}\n", name, six(x.freq), six(x.slope), six(x.q), x.filter_type, bit(x.bypass));
    }
    // No line at all means the caller did not say, which is distinct from movement_enabled=0.
    if (r.movement_enabled) t += fmt::format("movement_enabled={}\n", bit(*r.movement_enabled));
    t += fmt::format("profile_file={}\n", simulator_profile_path(resolved).string());
    // SIZE_MAX lifts the length limit, so the character set alone decides whether the line is
    // written.
    if (r.profile_id && plain_id(*r.profile_id, SIZE_MAX)) t += fmt::format("profile_id={}\n", *r.profile_id);
    for (const auto& b : r.eq_bands) {
        // Skips the unusable band and keeps the rest in request order. Gain may be zero or
        // negative, it only has to be finite.
        if (!(std::isfinite(b.freq) && b.freq > 0 && std::isfinite(b.gain) && std::isfinite(b.q) && b.q > 0)) continue;
        t += fmt::format("eq={},{},{},{}\n", six(b.freq), six(b.gain), six(b.q), b.mode);
    }
    return t;
}

std::uint32_t set_processing(const ProcessingRequest& r) {
    const std::uint32_t resolved = resolve_channel(r.channel_index, r.profile_id);
    const std::string text = processing_text(r, resolved);
    // A returned value is the error text and an empty optional means success. Failing here leaves
    // the current file and the map untouched.
    if (auto e = publish_processing_file(channel_processing_path(resolved), text)) throw CommandError(*e);
    if (auto e = publish_processing_file(processing_path(), text)) throw CommandError(*e);
    auto& map = resolution_map();
    // Runs after both files are published, so a failed publish keeps the previous entry. A
    // poisoned map is skipped and the request still succeeds.
    if (!map.poisoned()) map.with([&](auto& m) { m[r.channel_index] = resolved; });
    return resolved;
}

// Writes two channel lists: the translated group and the channels as requested. With 4 mapped to 3
// by an earlier request, {5, 4, 3} gives group_channels=3,5 and requested_channels=3,4,5.
void set_processing_group(const std::vector<std::uint32_t>& channels, const std::string& generation,
                          std::optional<bool> movement_enabled) {
    std::vector<std::uint32_t> group = channels;
    auto& map = resolution_map();
    if (!map.poisoned()) {
        map.with([&](const std::map<std::uint32_t, std::uint32_t>& m) {
            for (auto& c : group) {
                auto it = m.find(c);
                if (it != m.end()) c = it->second;
            }
        });
    }
    // std::unique drops only adjacent duplicates, so the sort must come first. The sort also puts
    // the largest index last, where `valid` looks for it.
    auto normalise = [](std::vector<std::uint32_t>& list) {
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
    };
    std::vector<std::uint32_t> requested = channels;
    normalise(group);
    normalise(requested);
    // The emptiness test has to precede back(), which is undefined on an empty list. The limit of
    // 32 counts distinct channels because duplicates are already gone.
    auto valid = [](const std::vector<std::uint32_t>& list) {
        return !list.empty() && list.size() <= 32 && list.back() <= 127;
    };
    // Checked before the requested list, so an empty request is reported with this message.
    if (!valid(group)) throw CommandError("virtual measurement group has invalid channel indexes");
    if (!valid(requested)) throw CommandError("virtual measurement group has invalid requested channel indexes");
    if (!plain_id(generation, 119)) throw CommandError("virtual measurement group has an invalid generation");
    // The -1 stands where a single request has its resolved channel. Only the current file is
    // replaced; the per-channel copies stay as they are.
    std::string text =
        fmt::format("version=2\nsource=auto\nchannel=-1\ngeneration={}\ngroup_channels={}\nrequested_channels={}\n",
                    generation, joined(group), joined(requested));
    if (movement_enabled) text += fmt::format("movement_enabled={}\n", bit(*movement_enabled));
    if (auto e = publish_processing_file(processing_path(), text)) throw CommandError(*e);
}

namespace {

// Relies on fail_missing and fail_invalid not returning: the value is read right after the first,
// and no result follows the second.
template <class T, class Fn>
T read_record(const Args& a, const char* key, Fn decode) {
    if (!a.has(key) || a.object().at(key).is_null()) a.fail_missing(key);
    try {
        return decode(a.object().at(key));
    } catch (const std::invalid_argument& e) {
        a.fail_invalid(key, e.what());
    }
}

void register_commands(CommandRegistry& registry) {
    registry.add({"set_virtual_measurement_processing", CommandMode::Inline,
                  "channelIndex:integer eqBands:list processing:any eqBypass:boolean movementEnabled:boolean? "
                  "profileFile:string? profileId:string?"},
                 [](CommandContext& ctx) -> std::variant<Json, Bytes> {
                     const auto& a = ctx.args();
                     ProcessingRequest r;
                     r.channel_index = a.required<std::uint32_t>("channelIndex");
                     r.eq_bands = read_record<std::vector<VirtualEqBand>>(a, "eqBands", [](const Json& v) {
                         if (!v.is_array()) throw std::invalid_argument("expected a list");
                         std::vector<VirtualEqBand> bands;
                         for (std::size_t i = 0; i < v.size(); ++i) {
                             try {
                                 bands.push_back(eq_band_from_json(v[i]));
                             } catch (const std::invalid_argument& e) {
                                 // The index counts from 0, so a second band without a frequency
                                 // gives "item 1: missing field `freq`".
                                 throw std::invalid_argument(fmt::format("item {}: {}", i, e.what()));
                             }
                         }
                         return bands;
                     });
                     r.processing = read_record<VirtualProcessing>(a, "processing", processing_from_json);
                     r.eq_bypass = a.required<bool>("eqBypass");
                     r.movement_enabled = a.optional<bool>("movementEnabled");
                     r.profile_file = a.optional<std::string>("profileFile");
                     r.profile_id = a.optional<std::string>("profileId");
                     // The caller receives the resolved channel, which can differ from the
                     // channelIndex it sent.
                     return Json(set_processing(r));
                 });
    registry.add({"set_virtual_measurement_processing_group", CommandMode::Inline,
                  "channelIndexes:integers generation:string movementEnabled:boolean?"},
                 [](CommandContext& ctx) -> std::variant<Json, Bytes> {
                     const auto& a = ctx.args();
                     set_processing_group(a.required<std::vector<std::uint32_t>>("channelIndexes"),
                                          a.required<std::string>("generation"), a.optional<bool>("movementEnabled"));
                     return Json(nullptr);
                 });
    registry.add({"get_virtual_measurement_processing_ack", CommandMode::Inline},
                 [](CommandContext&) -> std::variant<Json, Bytes> {
                     try {
                         auto ack = read_ack();
                         // A missing acknowledgement is an ordinary result, reported as null;
                         // other read failures become a CommandError below.
                         return ack ? Json(*ack) : Json(nullptr);
                     } catch (const std::runtime_error& e) {
                         throw CommandError(e.what());
                     }
                 });
}

}  // namespace

void install_commands(CommandRegistry& commands) { register_commands(commands); }

}  // namespace zuno::virtual_measurement
