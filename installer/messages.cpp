// The languages and the message catalogue (being written).
#include "installer/messages.h"

namespace installer {

uint16_t LangIndex = 0;
PString<20> LangName[kLanguages + 1];
uint16_t LangCode[kLanguages + 1] = {0, 44, 49, 33, 31};
PString<80> Messages[kLanguages + 1][kSlots + 1];

void InitMessages() {}
void ChooseLanguage() { LangIndex = 1; }

}  // namespace installer
