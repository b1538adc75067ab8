/*
 * Named constructors for RegValue that set the type and fill only the field that type uses. The
 * other fields stay empty or zero, so the defaulted operator== compares two values of one type by
 * that field alone.
 */
#include "platform/registry.h"

namespace qel::platform {

RegValue RegValue::sz(std::string text) { return RegValue{RegType::Sz, std::move(text), {}, 0, {}}; }
RegValue RegValue::expand_sz(std::string text) { return RegValue{RegType::ExpandSz, std::move(text), {}, 0, {}}; }
RegValue RegValue::multi_sz(std::vector<std::string> strings) {
  return RegValue{RegType::MultiSz, {}, std::move(strings), 0, {}};
}
// The 32-bit argument widens into the 64-bit number field; dword(7) stores number 7 with type
// Dword.
RegValue RegValue::dword(std::uint32_t number) { return RegValue{RegType::Dword, {}, {}, number, {}}; }
RegValue RegValue::dword_big_endian(std::uint32_t number) {
  return RegValue{RegType::DwordBigEndian, {}, {}, number, {}};
}
RegValue RegValue::qword(std::uint64_t number) { return RegValue{RegType::Qword, {}, {}, number, {}}; }
RegValue RegValue::binary(std::vector<std::uint8_t> bytes) {
  return RegValue{RegType::Binary, {}, {}, 0, std::move(bytes)};
}

}  // namespace qel::platform
