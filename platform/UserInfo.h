// The name and password in an address, and the address without them, so that messages can show it.
//
//     userInfoOf("http://me:secret@proxy:3128", false);              // "me:secret"
//     withoutUserInfo("http://me:secret@proxy:3128", "***", false);  // "http://***@proxy:3128"
//
// Threads: pure functions.
#pragma once

#include <string>
#include <string_view>

#include "platform/Export.h"

namespace qx {

/// The name and password in an address, which may be malformed: the text before the "@" in front of
/// the host. Empty when there is none. A password may contain "@", "/", "?" and "#" that somebody
/// forgot to encode. Only in an address without a path, such as a proxy's, is its end certain.
QX_EXPORT std::string_view userInfoOf(std::string_view address, bool mayHavePath = true);

/// The address, which may be malformed, with `mark` in place of its name and password.
QX_EXPORT std::string withoutUserInfo(std::string_view address, std::string_view mark,
                                      bool mayHavePath = true);

}  // namespace qx
