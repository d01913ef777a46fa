// Value-or-error results of the engine: a failure carries the file it concerns and the cause in plain words.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace korvane {

// The failures a caller answers on its own, told apart without reading the cause's words.
enum class ErrorKind {
  kOther,   // every failure no caller tells apart
  kExists,  // the output is there and may not be replaced: the caller says how to allow it
};

// A failed operation on one file. Message() reads "FILE: cause".
struct Error {
  std::string file;
  std::string cause;
  ErrorKind kind = ErrorKind::kOther;

  std::string Message() const { return file + ": " + cause; }
};

// Either a T or the Error that kept it from being made.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}
  Result(Error error) : state_(std::move(error)) {}

  bool ok() const { return std::holds_alternative<T>(state_); }
  explicit operator bool() const { return ok(); }

  T& value() { return std::get<T>(state_); }
  const T& value() const { return std::get<T>(state_); }
  T& operator*() { return value(); }
  T* operator->() { return &value(); }

  const Error& error() const { return std::get<Error>(state_); }

 private:
  std::variant<T, Error> state_;
};

// The result of an operation that makes nothing but can fail.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return error_; }

 private:
  Error error_;
  bool failed_ = false;
};

}  // namespace korvane
