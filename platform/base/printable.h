// Text for a message on a terminal. Host names and option values are bytes
// the user does not see: a folder name may hold ESC or BEL, which a terminal
// would act on, or bytes that are not UTF-8. Every message that shows one
// passes it through here.
#pragma once

#include <string>
#include <string_view>

namespace base {

// `text` with every control byte (0x00..0x1F, 0x7F), every C1 control
// (U+0080..U+009F in UTF-8) and every byte that is not part of well-formed
// UTF-8 written as \xHH; everything else, a backslash too, as it is.
std::string Printable(std::string_view text);

}  // namespace base
