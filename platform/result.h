// result<T>: a value or a one-line reason why there is none.
//
// Loaders and decoders return this instead of throwing or exiting: either the
// whole object was built, or `error` says why not (for a person to read,
// without the file name, which the caller adds).
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace snow {

template <class T>
struct result {
    std::optional<T> value;
    std::string error;

    static result ok(T v) { return result{std::move(v), {}}; }
    static result fail(std::string why) { return result{std::nullopt, std::move(why)}; }

    explicit operator bool() const { return value.has_value(); }
    T& operator*() { return *value; }
    const T& operator*() const { return *value; }
    T* operator->() { return &*value; }
    const T* operator->() const { return &*value; }
};

}  // namespace snow
