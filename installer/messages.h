// The four languages and the message catalogue.
#pragma once

#include <cstdint>

#include "installer/globals.h"

namespace installer {

inline constexpr int kLanguages = 4;
inline constexpr int kMessageSlots = 66;

// The chosen language, 1..4 (English, German, French, Dutch); 0 before
// ChooseLanguage.
extern uint16_t LangIndex;
extern PString<20> LangName[kLanguages + 1];  // index 1..4
extern uint16_t LangCode[kLanguages + 1];     // 44, 49, 33, 31
// Messages[language][slot], language 1..4, slot 1..66; empty slots are "".
extern PString<80> Messages[kLanguages + 1][kMessageSlots + 1];

// The message slots.
enum Msg : int {
  MsgCopyHimemTo = 1,
  MsgInstallPrompt = 2,
  MsgInstallTo = 3,
  MsgDriveNotFound = 4,
  MsgSameDir = 5,
  MsgSameDirHint = 6,
  MsgInstalling = 7,
  MsgFileLabel = 8,
  MsgTotalLabel = 9,
  MsgInstallComplete = 10,
  MsgPressKey = 11,
  MsgWin95Detected = 12,
  MsgCannotCreateCfgDir = 13,
  MsgLookingForHimem = 14,
  MsgLookingForFiles = 15,
  MsgWin95NotDetected = 18,
  MsgV86Line1 = 19,
  MsgV86Line2 = 20,
  MsgOpt1Desc1 = 23,
  MsgOpt1Desc2 = 24,
  MsgOpt2Desc1 = 26,
  MsgOpt2Desc2 = 27,
  MsgOpt2Desc3 = 28,
  MsgOpt3Desc1 = 30,
  MsgOpt3Desc2 = 31,
  MsgOpt3Desc3 = 32,
  MsgOpt4Desc1 = 34,
  MsgOpt4Desc2 = 35,
  MsgOptionsNeedInstall = 37,
  MsgMenu1 = 40,
  MsgMenu2 = 41,
  MsgMenu3 = 42,
  MsgMenu4 = 43,
  MsgMenu9 = 44,
  MsgEnterDigit = 46,
  MsgBootdiskFailed1 = 47,
  MsgBootdiskFailed2 = 48,
  MsgChangesDone1 = 51,
  MsgChangesDone2 = 52,
  MsgChangesDone3 = 53,
  MsgStartupFilesFailed1 = 54,
  MsgStartupFilesFailed2 = 55,
  MsgManual1 = 62,
  MsgManual2 = 63,
  MsgManual3 = 64,
};

// The text of a slot in the chosen language.
inline const std::string& MsgText(Msg slot) { return Messages[LangIndex][slot].str(); }

// Fills LangName, LangCode and Messages for all four languages.
void InitMessages();
// Sets LangIndex from the DOS country code, or from the language menu.
void ChooseLanguage();

}  // namespace installer
