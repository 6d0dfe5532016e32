#pragma once

#include "base/command_error.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>

namespace zuno {

// Raised when a command asks for a state object that start-up never registered.
class MissingStateError : public CommandError {
public:
    explicit MissingStateError(const std::string& type_name)
        : CommandError("state " + type_name + " is not available"), type_name_(type_name) {}
    const std::string& type_name() const { return type_name_; }

private:
    std::string type_name_;
};

template <class T>
std::string state_type_name() {
    int status = 0;
    char* demangled = abi::__cxa_demangle(typeid(T).name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : typeid(T).name();
    std::free(demangled);
    if (name.rfind("zuno::", 0) == 0) name.erase(0, 6);
    return name;
}

// Managed state objects by type: at most one of each, registered once at
// start-up and shared by reference with every command that asks for it.
class StateRegistry {
public:
    // Registers obj; returns false (and keeps the first) when T is already managed.
    template <class T>
    bool manage(std::shared_ptr<T> obj) {
        std::lock_guard lock(mutex_);
        return objects_.emplace(std::type_index(typeid(T)), std::move(obj)).second;
    }

    template <class T>
    std::shared_ptr<T> try_get() const {
        std::lock_guard lock(mutex_);
        auto it = objects_.find(std::type_index(typeid(T)));
        if (it == objects_.end()) return nullptr;
        return std::static_pointer_cast<T>(it->second);
    }

    // The object of type T, or MissingStateError.
    template <class T>
    std::shared_ptr<T> get() const {
        if (auto obj = try_get<T>()) return obj;
        throw MissingStateError(state_type_name<T>());
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> objects_;
};

}  // namespace zuno
