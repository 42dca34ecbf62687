#include "util/sent_messages.h"

#include <windows.h>

namespace vexa {

void takeSentMessages() noexcept {
  MSG message;
  ::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
}

bool waitTakingSentMessages(void* event, uint32_t milliseconds) noexcept {
  HANDLE handle = event;
  const DWORD count = handle ? 1 : 0;
  if (::MsgWaitForMultipleObjectsEx(count, handle ? &handle : nullptr, milliseconds, QS_SENDMESSAGE, 0) ==
          WAIT_OBJECT_0 &&
      handle)
    return true;
  takeSentMessages();
  return false;
}

}  // namespace vexa
