// rpc.h needs windows.h first, and lean builds of windows.h leave it out.
// clang-format off
#include <windows.h>
#include <rpc.h>
// clang-format on

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "platform/uuid.h"
#include "unicode/ascii.h"

namespace sorrelvox::platform {

std::string new_uuid_text() {
  UUID id;
  // RPC_S_UUID_LOCAL_ONLY only concerns sequential ids; a random one is fine.
  const RPC_STATUS made = UuidCreate(&id);
  if (made != RPC_S_OK && made != RPC_S_UUID_LOCAL_ONLY) {
    throw std::runtime_error("UuidCreate failed");
  }
  RPC_CSTR raw = nullptr;
  if (UuidToStringA(&id, &raw) != RPC_S_OK || raw == nullptr) {
    throw std::runtime_error("UuidToStringA failed");
  }
  std::string text(reinterpret_cast<const char*>(raw));
  RpcStringFreeA(&raw);
  return unicode::ascii_lower(text);
}

}  // namespace sorrelvox::platform
