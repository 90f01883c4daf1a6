// Failures as values: a small result type that every subsystem returns instead of throwing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace base {

// What a failure is, where a caller must tell it apart from other failures.
enum class ErrorCause {
  kOther,
  kNoRows,  // a single-row query found no row
};

struct Error {
  std::string message;
  ErrorCause cause = ErrorCause::kOther;
};

inline constexpr std::string_view kNoRowsMessage = "sql: no rows in result set";

inline Error NoRowsError() { return Error{std::string(kNoRowsMessage), ErrorCause::kNoRows}; }

// Puts a prefix before a failure's text and keeps its cause, so that a no-row outcome
// stays recognisable under "get fuel unit: " and the like.
inline Error Wrap(std::string_view prefix, const Error& cause) {
  return Error{std::string(prefix) + cause.message, cause.cause};
}

inline bool IsNoRows(const Error& error) { return error.cause == ErrorCause::kNoRows; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}      // NOLINT: implicit
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT: implicit

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const Error& error() const& { return std::get<1>(state_); }
  Error&& error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}  // NOLINT: implicit

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const& { return *error_; }
  Error&& error() && { return std::move(*error_); }

 private:
  std::optional<Error> error_;
};

inline Result<void> Ok() { return {}; }

}  // namespace base
