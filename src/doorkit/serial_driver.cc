// Placeholder until the line backends exist: the port never opens.
#include "doorkit/serial_driver.h"

namespace doorkit {
void ComOpen(int16_t) {}
void ComClose() {}
void ComSetParams(int32_t, int, int, int) {}
bool ComCharReady() { return false; }
uint8_t ComReadChar() { return 255; }
void ComWriteChar(uint8_t) {}
void ComWrite(std::string_view) {}
bool ComCarrier() { return false; }
bool ComPortOpen() { return false; }
void ResetComDriver() {}
}  // namespace doorkit
