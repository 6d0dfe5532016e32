/*
 * Loads JSON fixtures, expands their shorthand for long arrays and compares an answer with the
 * expected value. A test loads a file, expands both the request and the expectation, then passes
 * the answer to the comparison, which walks both trees together and returns an empty string on a
 * match or a message with the path of the first mismatch. The functions are inline so that several
 * test sources can include them.
 */
#pragma once

#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>

namespace zuno::audio_compute::testing {

using json = nlohmann::json;

// The path starts at ZUNO_SOURCE_DIR, which the build must define as a string literal, so the
// tests do not depend on the working directory.
inline json load_fixture(const std::string& file) {
    std::ifstream in(std::string(ZUNO_SOURCE_DIR) + "/tests/fixtures/analysis/" + file);
    if (!in) throw std::runtime_error("cannot open fixture " + file);
    return json::parse(in);
}

// Expands {"$linspace": [start, step, count]} and {"$fill": [value, count]}.
inline json expand(const json& v) {
    if (v.is_object()) {
        // The shorthand counts only when it is the sole key; an object with further keys is copied
        // like any other.
        if (v.size() == 1 && v.contains("$linspace")) {
            const auto& a = v["$linspace"];
            json out = json::array();
            // The second element is the step, not the end: [0, 0.5, 3] gives 0, 0.5, 1. Each value
            // is computed from its index, so rounding errors do not build up along a long grid.
            for (std::size_t i = 0; i < a[2].get<std::size_t>(); ++i)
                out.push_back(a[0].get<double>() + static_cast<double>(i) * a[1].get<double>());
            return out;
        }
        if (v.size() == 1 && v.contains("$fill")) {
            const auto& a = v["$fill"];
            // The value is read as a double, so the elements are JSON floats even if the fixture
            // writes a whole number, and the comparison will then demand floats.
            return json::array_t(a[1].get<std::size_t>(), json(a[0].get<double>()));
        }
        json out = json::object();
        for (auto it = v.begin(); it != v.end(); ++it) out[it.key()] = expand(it.value());
        return out;
    }
    if (v.is_array()) {
        json out = json::array();
        for (const auto& e : v) out.push_back(expand(e));
        return out;
    }
    return v;
}

// The two parts add up: with the defaults, an expected 100 allows 1e-10 + 1e-8.
struct Tolerance {
    double rel = 1e-10;
    double abs = 1e-10;
};

// Compares an answer with its expectation: counts must be JSON integers and
// other numbers floats; numbers agree within the tolerance; null matches null.
inline std::string compare(const json& actual, const json& expected, const Tolerance& tol,
                           const std::string& path = "$") {
    std::ostringstream why;
    if (expected.is_null()) {
        if (!actual.is_null()) why << path << ": expected null, got " << actual.dump();
    } else if (expected.is_number_integer()) {
        // Signed and unsigned values both count as integers here, but 4.0 does not match an
        // expected 4.
        if (!actual.is_number_integer())
            why << path << ": expected integer " << expected << ", got " << actual.dump();
        else if (actual.get<double>() != expected.get<double>())
            why << path << ": " << actual << " != " << expected;
    } else if (expected.is_number_float()) {
        if (!actual.is_number_float()) {
            why << path << ": expected float " << expected << ", got " << actual.dump();
        } else {
            const double a = actual.get<double>(), e = expected.get<double>();
            // Written as a negated <= so that a NaN difference counts as a mismatch; a plain >
            // would let it through.
            if (!(std::fabs(a - e) <= tol.abs + tol.rel * std::fabs(e)))
                why << path << ": " << std::setprecision(17) << a << " vs expected " << e;
        }
    } else if (expected.is_array()) {
        if (!actual.is_array() || actual.size() != expected.size()) {
            why << path << ": expected array of " << expected.size() << ", got "
                << (actual.is_array() ? std::to_string(actual.size()) + " elements" : actual.dump());
        } else {
            for (std::size_t i = 0; i < expected.size(); ++i) {
                const std::string sub = compare(actual[i], expected[i], tol, path + "[" + std::to_string(i) + "]");
                if (!sub.empty()) return sub;
            }
        }
    } else if (expected.is_object()) {
        // With equal sizes, finding every expected key below also proves that the answer has no
        // extra ones.
        if (!actual.is_object() || actual.size() != expected.size()) {
            why << path << ": expected object " << expected.dump().substr(0, 200) << ", got "
                << actual.dump().substr(0, 200);
        } else {
            for (auto it = expected.begin(); it != expected.end(); ++it) {
                if (!actual.contains(it.key())) return path + ": missing key " + it.key();
                // The path grows on the way down, so a message reads like $.analysis.bandCount.
                const std::string sub = compare(actual[it.key()], it.value(), tol, path + "." + it.key());
                if (!sub.empty()) return sub;
            }
        }
    } else if (actual != expected) {
        // Reached by strings and booleans, which must be equal.
        why << path << ": " << actual.dump() << " != " << expected.dump();
    }
    return why.str();
}

}  // namespace zuno::audio_compute::testing
