/*
 * Collects the front end's log messages in a vector while one object lives. The constructor
 * installs a static sink that finds the object through a static pointer, and the destructor puts
 * the earlier sink back. The pointer holds one object, so two captures must not overlap.
 */
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "glide/glide_log.h"

namespace vexa::test {

// Collects what the Glide front end logs while it lives, and clears the
// once-per-process flags so that each test sees first occurrences afresh.
class GlideLogCapture {
public:
  struct Message {
    GlideLogLevel level;
    std::string text;
  };

  GlideLogCapture() {
    // Set before the sink goes in, so that Record has an object to write to from its first call.
    s_current = this;
    m_previous = GlideSetLogSink(&Record);
    GlideResetOnceFlags();
  }

  ~GlideLogCapture() {
    GlideSetLogSink(m_previous);
    s_current = nullptr;
  }

  GlideLogCapture(const GlideLogCapture&) = delete;
  GlideLogCapture& operator=(const GlideLogCapture&) = delete;

  const std::vector<Message>& messages() const { return m_messages; }

  std::vector<std::string> texts() const {
    std::vector<std::string> result;
    for (const Message& message : m_messages)
      result.push_back(message.text);
    return result;
  }

  size_t count(const std::string& text) const {
    // Compares the whole text, not a part of it, and ignores the level.
    return size_t(std::count_if(m_messages.begin(), m_messages.end(),
                                [&](const Message& message) { return message.text == text; }));
  }

  void clear() { m_messages.clear(); }

private:
  static void Record(GlideLogLevel level, const std::string& text) {
    if (s_current)
      s_current->m_messages.push_back({level, text});
  }

  static inline GlideLogCapture* s_current = nullptr;
  GlideLogSink m_previous = nullptr;
  std::vector<Message> m_messages;
};

}  // namespace vexa::test
