// Little-endian numbers and length-prefixed strings of on-disk records, read and
// written at their byte offsets. A string field's width counts its length byte.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace platform {

inline uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline int16_t GetI16(const uint8_t* p) { return static_cast<int16_t>(GetU16(p)); }
inline uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline int32_t GetI32(const uint8_t* p) { return static_cast<int32_t>(GetU32(p)); }

inline void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutI16(uint8_t* p, int16_t v) { PutU16(p, static_cast<uint16_t>(v)); }
inline void PutU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
inline void PutI32(uint8_t* p, int32_t v) { PutU32(p, static_cast<uint32_t>(v)); }

// A length-prefixed string field of `width` bytes (length byte included). A length
// byte larger than the field is taken as the field's width, so a damaged byte never
// reads past the field.
inline std::string GetPString(const uint8_t* p, size_t width) {
  size_t n = p[0];
  if (n > width - 1) n = width - 1;
  return std::string(reinterpret_cast<const char*>(p + 1), n);
}
// Stores s cut to the field; the bytes after the string are left as they were.
inline void PutPString(uint8_t* p, size_t width, std::string_view s) {
  size_t n = s.size() < width - 1 ? s.size() : width - 1;
  p[0] = static_cast<uint8_t>(n);
  if (n > 0) std::memcpy(p + 1, s.data(), n);
}

}  // namespace platform
