#pragma once

#include <string>
#include <utility>

namespace vexa {

// The system's one exception type, thrown by value on failures it does not
// recover from (chiefly failed creation of Vulkan objects) and caught by
// reference. Deliberately not a std::exception: handlers that name it are
// the few places that end a failed start-up.
class VexaError {
public:
  explicit VexaError(std::string message) : m_message(std::move(message)) {}

  const std::string& message() const noexcept { return m_message; }

private:
  std::string m_message;
};

}  // namespace vexa
