// Placeholder: the interpreter is not written yet.
#include "doorkit/local_screen.h"

namespace doorkit {
void LocalWindow(int, int, int, int) {}
void LocalPutChar(uint8_t) {}
void LocalGotoXY(int, int) {}
int LocalWhereX() { return 1; }
int LocalWhereY() { return 1; }
void LocalClear() {}
void LocalClearEol() {}
static uint8_t g_attr = 7;
uint8_t CurrentAttr() { return g_attr; }
void SetCurrentAttr(uint8_t a) { g_attr = a; }
void LocalWriteChar(uint8_t) {}
void LocalWrite(std::string_view) {}
void LocalSaveRect(int, int, int, int, uint8_t*) {}
void LocalRestoreRect(int, int, int, int, const uint8_t*) {}
void SetSnowCheck(bool) {}
void ResetLocalScreen() {}
}  // namespace doorkit
