// Errors are values: every operation that can fail across a module boundary
// answers a Result (a value or an error) or a Status (ok or an error). An
// error has a code, on which callers branch, and a message for people,
// which callers pass on but never compare.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace brevantis {

enum class ErrorCode {
  kFailed,           // no more precise code fits
  kNotFound,         // a file, folder, entry or unit that is not there
  kInvalidArgument,  // input or settings the operation cannot work with
  kIOError,          // the file system or the network refused
  kCorruption,       // stored data that does not decode
  kBusy,             // refused because the same work is already running
  kCancelled,        // stopped at the user's request
  kTimeout,          // a lock or a peer did not answer in time
  kExists,           // created twice
};

// The code's name where errors leave the program as data (the web API's
// "code"): "not_found", "invalid_argument", ...
constexpr const char* ErrorCodeName(ErrorCode code) {
  switch (code) {
    case ErrorCode::kNotFound: return "not_found";
    case ErrorCode::kInvalidArgument: return "invalid_argument";
    case ErrorCode::kIOError: return "io_error";
    case ErrorCode::kCorruption: return "corruption";
    case ErrorCode::kBusy: return "busy";
    case ErrorCode::kCancelled: return "cancelled";
    case ErrorCode::kTimeout: return "timeout";
    case ErrorCode::kExists: return "exists";
    case ErrorCode::kFailed: break;
  }
  return "failed";
}

template <class T>
class Result;
class Status;

// Built only through the named constructors below, so that every error
// says which kind it is.
struct Error {
  std::string message;
  ErrorCode code = ErrorCode::kFailed;
  // The settings key the error is about ("imagefolder"); empty: none.
  std::string setting = {};
  // The line of the input the error is about, counted from 1; 0: none.
  int line = 0;
  // What the person should know beyond the kind of error, for a caller that
  // words the error itself (what a cancel left behind); empty: nothing.
  std::string detail = {};

  static Error NotFound(std::string message) { return {std::move(message), ErrorCode::kNotFound}; }
  static Error InvalidArgument(std::string message) { return {std::move(message), ErrorCode::kInvalidArgument}; }
  static Error IOError(std::string message) { return {std::move(message), ErrorCode::kIOError}; }
  static Error Corruption(std::string message) { return {std::move(message), ErrorCode::kCorruption}; }
  static Error Busy(std::string message) { return {std::move(message), ErrorCode::kBusy}; }
  static Error Cancelled(std::string message) { return {std::move(message), ErrorCode::kCancelled}; }
  static Error Timeout(std::string message) { return {std::move(message), ErrorCode::kTimeout}; }
  static Error Exists(std::string message) { return {std::move(message), ErrorCode::kExists}; }
  // A new message for an error whose kind is known only as a code (one
  // handed on from below).
  static Error WithCode(ErrorCode code, std::string message) { return {std::move(message), code}; }

 private:
  Error() = default;
  Error(std::string text, ErrorCode kind) : message(std::move(text)), code(kind) {}
  template <class T>
  friend class Result;
  friend class Status;
};

// The predicates shared by Result and Status; Derived answers code().
template <class Derived>
class ErrorPredicates {
 public:
  bool IsNotFound() const { return Is(ErrorCode::kNotFound); }
  bool IsInvalidArgument() const { return Is(ErrorCode::kInvalidArgument); }
  bool IsIOError() const { return Is(ErrorCode::kIOError); }
  bool IsCorruption() const { return Is(ErrorCode::kCorruption); }
  bool IsBusy() const { return Is(ErrorCode::kBusy); }
  bool IsCancelled() const { return Is(ErrorCode::kCancelled); }
  bool IsTimeout() const { return Is(ErrorCode::kTimeout); }
  bool IsExists() const { return Is(ErrorCode::kExists); }

 private:
  bool Is(ErrorCode code) const {
    const auto& self = static_cast<const Derived&>(*this);
    return !self.ok() && self.code() == code;
  }
};

template <class T>
class [[nodiscard]] Result : public ErrorPredicates<Result<T>> {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : error_(std::move(error)) {}  // NOLINT

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  const T& value() const& { return *value_; }
  T& value() & { return *value_; }
  T&& value() && { return std::move(*value_); }
  const T& operator*() const& { return *value_; }
  T& operator*() & { return *value_; }
  const T* operator->() const { return &*value_; }
  T* operator->() { return &*value_; }
  const std::string& error() const { return error_.message; }
  ErrorCode code() const { return error_.code; }
  // The error as a value, to hand on with its code.
  const Error& error_value() const { return error_; }

 private:
  std::optional<T> value_;
  Error error_;
};

class [[nodiscard]] Status : public ErrorPredicates<Status> {
 public:
  Status() = default;
  Status(Error error) : error_(std::move(error)), failed_(true) {}  // NOLINT
  static Status Ok() { return {}; }

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_.message; }
  ErrorCode code() const { return error_.code; }
  const Error& error_value() const { return error_; }

 private:
  Error error_;
  bool failed_ = false;
};

}  // namespace brevantis
