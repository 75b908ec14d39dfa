// base/result.h - error values shared by every module.
// A failure is an Error carrying its finished message; nothing is thrown across modules.
// Callers may prefix a label to a message but never reword it.
#pragma once

#include <optional>
#include <string>
#include <utility>

struct Error {
  std::string message;
};

/// A value or an Error; `error` is meaningful only when !Ok().
template <class T>
struct [[nodiscard]] Result {
  std::optional<T> value;
  Error error;

  Result(T v) : value(std::move(v)) {}      // NOLINT(google-explicit-constructor)
  Result(Error e) : error(std::move(e)) {}  // NOLINT(google-explicit-constructor)

  bool Ok() const { return value.has_value(); }
  T& operator*() { return *value; }
  const T& operator*() const { return *value; }
  T* operator->() { return &*value; }
  const T* operator->() const { return &*value; }
};
