/*
 * Holds either a T or an error text in one variant, and the variant's index is the only record of
 * success, so callers test ok() before reading value() or error().
 */
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace zuno {

// A value or the failure text of a host operation (audio, measurement).
template <class T>
class HostResult {
public:
    HostResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    static HostResult fail(std::string message) { return HostResult(Failure{std::move(message)}); }

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }
    // std::get throws std::bad_variant_access when the result holds a failure, so a read without a
    // check ends in an exception.
    T& value() { return std::get<0>(state_); }
    const T& value() const { return std::get<0>(state_); }
    T& operator*() { return value(); }
    T* operator->() { return &value(); }
    const std::string& error() const { return std::get<1>(state_).message; }

private:
    struct Failure {
        std::string message;
    };
    explicit HostResult(Failure f) : state_(std::in_place_index<1>, std::move(f)) {}
    std::variant<T, Failure> state_;
};

struct HostOk {};
using HostStatus = HostResult<HostOk>;
inline HostStatus host_ok() { return HostStatus(HostOk{}); }

}  // namespace zuno
