// Lower case of one character by the system's Unicode tables (the C.UTF-8 locale on Linux,
// LCMapStringEx with the invariant locale on Windows).
//
// lower_case(c): the simple (one-character) lower-case form of the code point, the code point
//     itself when it has none or the tables are missing.
#pragma once

namespace qel::platform {

char32_t lower_case(char32_t c);

}  // namespace qel::platform
