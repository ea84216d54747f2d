// The system's error tree. Every kind carries a message and, where it stands for a failure of the
// exchange client, that failure as its cause.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace zenvor {

class ZenvorException : public std::runtime_error {
 public:
  explicit ZenvorException(const std::string& message, std::exception_ptr cause = nullptr)
      : std::runtime_error(message), cause_(std::move(cause)) {}

  const std::exception_ptr& cause() const noexcept { return cause_; }
  // The kind's class name, as log lines and messages quote it.
  virtual const char* kind() const noexcept { return "ZenvorException"; }

 private:
  std::exception_ptr cause_;
};

#define ZENVOR_ERROR_KIND(Name, Base)                            \
  class Name : public Base {                                     \
   public:                                                       \
    using Base::Base;                                            \
    const char* kind() const noexcept override { return #Name; } \
  }

// A failure that needs the user and will not pass by itself.
ZENVOR_ERROR_KIND(OperationalException, ZenvorException);
ZENVOR_ERROR_KIND(AuthException, ZenvorException);
// A precondition is not met.
ZENVOR_ERROR_KIND(DependencyException, ZenvorException);
ZENVOR_ERROR_KIND(PricingError, DependencyException);
// The exchange refused or failed the request.
ZENVOR_ERROR_KIND(ExchangeError, DependencyException);
// The order is not valid for the operation.
ZENVOR_ERROR_KIND(InvalidOrderException, ExchangeError);
ZENVOR_ERROR_KIND(RetryableOrderError, InvalidOrderException);
ZENVOR_ERROR_KIND(InsufficientFundsError, InvalidOrderException);
// Network or exchange trouble expected to pass.
ZENVOR_ERROR_KIND(TemporaryError, ExchangeError);
// The exchange throttles the caller.
ZENVOR_ERROR_KIND(DDosProtection, TemporaryError);

#undef ZENVOR_ERROR_KIND

}  // namespace zenvor
