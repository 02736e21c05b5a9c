// The serial port driver: COM1-COM4 on a line backend of the platform layer.
#pragma once

#include <cstdint>
#include <string_view>

namespace doorkit {

constexpr int kRxRingSize = 1024;

void ComOpen(int16_t port);
void ComClose();
void ComSetParams(int32_t speed, int data_bits, int parity, int stop_bits);
bool ComCharReady();
uint8_t ComReadChar();
void ComWriteChar(uint8_t c);
void ComWrite(std::string_view s);
bool ComCarrier();
bool ComPortOpen();
// Registers the line with the platform's input wait; called by the key wait.
void ResetComDriver();

}  // namespace doorkit
