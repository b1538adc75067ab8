/*
 * Lowercases one code point through a C.UTF-8 locale made once on the first call; without that
 * locale, characters pass unchanged.
 */
#include "platform/lower_case.h"

#include <locale.h>
#include <wctype.h>

namespace qel::platform {

char32_t lower_case(char32_t c) {
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return c;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc));
}

}  // namespace qel::platform
