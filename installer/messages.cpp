// The languages and the message catalogue.
//
// The texts are kept here as UTF-8 so that they read as they look on screen,
// and are turned into CP437 bytes once, when InitMessages fills the tables.
// Every blank counts: texts begin with a blank (continuation lines of the
// option paragraphs with four), and several end in one because a value (a
// directory, an echoed key) is written straight after them.
#include "installer/messages.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/cp437.h"
#include "platform/console/console.h"
#include "platform/dos/dos.h"

namespace installer {

uint16_t LangIndex = 0;
PString<20> LangName[kLanguages + 1];
uint16_t LangCode[kLanguages + 1] = {};
PString<80> Messages[kLanguages + 1][kMessageSlots + 1];

namespace {

struct Language {
  const char* name;
  uint16_t country;
};

// Index 0 is LangIndex 1. No screen shows the names; the language menu has
// lines of its own, since it comes before any language is known.
constexpr Language kLanguageTable[kLanguages] = {
    {"English", 44},
    {"Deutsch", 49},
    {"French", 33},
    {"Nederlands", 31},
};

// The texts of one slot. Its constructor takes exactly one text per language,
// so a row that lacks a language (or has one too many) does not compile.
struct Texts {
  static_assert(kLanguages == 4, "a row takes one text for each language");
  consteval Texts(std::u8string_view english, std::u8string_view german, std::u8string_view french,
                  std::u8string_view dutch)
      : text{english, german, french, dutch} {}
  std::u8string_view text[kLanguages];
};

struct Entry {
  Msg slot;
  Texts texts;
};

// Slots missing here stay empty in every language.
// One text a line, in the order of the languages.
// clang-format off
constexpr Entry kCatalogue[] = {
    // Status line of the HIMEM.SYS copy; the directory follows directly.
    {MsgCopyHimemTo,
     {u8" Copy HIMEM.SYS to ",
      u8" Kopiere HIMEM.SYS nach ",
      u8" Copier HIMEM.SYS vers",
      u8" Kopieer HIMEM.SYS naar"}},
    // Installation to hard disk: the question (the echoed answer follows), the
    // target editor (the directory follows), its two error boxes, the progress box
    // and the completion box.
    {MsgInstallPrompt,
     {u8" Quorvane II not found on harddisk. Install (Y/N) ? ",
      u8" Quorvane II noch nicht installiert. Installieren (J/N) ? ",
      u8" Installer Quorvane II sur disque dur (O/N) ? ",
      u8" Quorvane II nog niet geïnstalleerd. Installeren (J/N) ? "}},
    {MsgInstallTo,
     {u8" Install to ",
      u8" Installiere nach ",
      u8" Installer sur ",
      u8" Installeer naar "}},
    {MsgDriveNotFound,
     {u8" Drive not found",
      u8" Laufwerk nicht gefunden",
      u8" Impossible de trouver ce lecteur",
      u8" Drive niet gevonden"}},
    {MsgSameDir,
     {u8" Source and target directory MUST NOT be the same",
      u8" Quell- und Zielverzeichnis dürfen nicht gleich sein",
      u8" Les répertoires source et destinataire ",
      u8" Bron- en doeldirectory MOGEN NIET gelijk zijn"}},
    {MsgSameDirHint,
     {u8" Press any key to enter new directory",
      u8" Leertaste drücken und neues Verzeichnis eingeben",
      u8" NE DOIVENT PAS être identiques.",
      u8" Druk op de spatiebalk om een nieuwe directory in te voeren"}},
    {MsgInstalling,
     {u8" Installing Quorvane II to harddisk",
      u8" Installiere Quorvane II auf Festplatte",
      u8" Installation de Quorvane II sur disque dur en cours",
      u8" Quorvane II wordt naar vaste schijf geïnstalleerd"}},
    {MsgFileLabel,
     {u8" File   ",
      u8" Datei   ",
      u8" Fichier",
      u8" Bestand "}},
    {MsgTotalLabel,
     {u8" Total",
      u8" Total",
      u8" Total",
      u8" Totaal"}},
    {MsgInstallComplete,
     {u8" Installation complete",
      u8" Installation abgeschlossen",
      u8" Installation terminée",
      u8" Installatie beëindigd"}},
    // The prompt of every box that waits for a key, and of the README pager.
    {MsgPressKey,
     {u8" Press any key to continue",
      u8" Leertaste drücken",
      u8" Appuyez sur une touche pour continuer",
      u8" Druk op de spatiebalk om verder te gaan"}},
    // Status line texts of the start-up checks; 13 is the blinking failure line.
    {MsgWin95Detected,
     {u8" Windows95 detected",
      u8" Windows95 gefunden",
      u8" Présence de Windows 95 détectée",
      u8" Windows95 ontdekt"}},
    {MsgCannotCreateCfgDir,
     {u8" Cannot create directoy C:\\QUORVANE.CFG\\ - Press any key to exit",
      u8" Kann Verzeichnis C:\\QUORVANE.CFG\\ nicht anlegen",
      u8" ERREUR - Impossible de créer le répertoire C:\\QUORVANE.CFG\\",
      u8" Kan directory C:\\QUORVANE.CFG\\ niet aanmaken"}},
    {MsgLookingForHimem,
     {u8" Looking for HIMEM.SYS",
      u8" Suche HIMEM.SYS",
      u8" Recherche de HIMEM.SYS en cours",
      u8" HIMEM.SYS wordt gezocht"}},
    // Filled, though nothing shows it.
    {MsgLookingForFiles,
     {u8" Looking for Quorvane II files",
      u8" Suche Quorvane II Dateien",
      u8" Recherche des fichiers Quorvane II en cours",
      u8" Quorvane II-bestanden worden gezocht"}},
    {MsgWin95NotDetected,
     {u8" Windows95 not detected - Assuming plain DOS",
      u8" Windows95 nicht gefunden - Betriebssystem ist DOS",
      u8" Présence de Windows 95 non détectée - Seul le DOS est pris en considération",
      u8" Windows95 niet gesignaleerd - DOS dus"}},
    // The first explanation screen, one text over two lines.
    {MsgV86Line1,
     {u8" Quorvane II will not run in V86 mode but needs XMS memory. Therefore",
      u8" Quorvane II kann nicht im V86 Modus laufen, benötigt aber XMS Speicher.",
      u8" Quorvane II ne fonctionne pas en mode V86, mais il requiert de",
      u8" Quorvane II kan niet in V86-modus draaien maar heeft XMS-geheugen."}},
    {MsgV86Line2,
     {u8" your CONFIG.SYS file might have to be altered.",
      u8" Daher kann es sein, daß die Datei CONFIG.SYS modifiziert werden muß.",
      u8" la mémoire XMS. Votre fichier CONFIG.SYS doit donc être modifié.",
      u8" nodig. Uw CONFIG.SYS-bestand moet daarom misschien veranderd worden."}},
    // The second explanation screen: one paragraph per option, continuation
    // lines indented by four blanks.
    {MsgOpt1Desc1,
     {u8" 1) You can create a bootdisk with a minimal configuration needed",
      u8" 1) Sie können eine Bootdisk mit einer Minimalkonfiguration erstellen,",
      u8" 1) Vous pouvez créer une disquette de démarrage avec ne ",
      u8" 1) U kunt een opstartdiskette maken met de minimaal vereiste"}},
    {MsgOpt1Desc2,
     {u8"    to play Quorvane II.",
      u8"    mit der Sie Quorvane II spielen können.",
      u8"    configuration minimale pour jouer à Quorvane II.",
      u8"    configuratie om Quorvane II te spelen."}},
    {MsgOpt2Desc1,
     {u8" 2) In case you need to load other programs or drivers before",
      u8" 2) Falls vor dem Start des Spiels zusätzliche Treiber oder Programme",
      u8" 2) Vous souhaiterez peut-être charger d'autres applications ou",
      u8" 2) Als u namelijk andere programma's of stuurprogramma's wilt laden vóór"}},
    {MsgOpt2Desc2,
     {u8"    starting Quorvane II, you can let this program make all changes",
      u8"    geladen werden müssen, kann das Installationsprogramm versuchen,",
      u8"    gestionnaires avant de lancer Q2. Laissez ce programme effectuer pour",
      u8"    u Quorvane II start, dan kunt u dit programma alle vereiste"}},
    {MsgOpt2Desc3,
     {u8"    neccessary to play Quorvane II.",
      u8"    alle nötigen Änderungen selbständig vorzunehmen.",
      u8"    vous les modifications nécessaires, et commencez à jouer à Q2.",
      u8"    veranderingen laten maken om Quorvane II te spelen."}},
    {MsgOpt3Desc1,
     {u8" 3) If you discover problems using a configuration created by step 2",
      u8" 3) Falls bei der Anpassung der Konfiguration unter Punkt 2 Probleme",
      u8" 3) Si vous rencontrez des problèmes à l'utilisation de la configuration",
      u8" 3) Als u een probleem ontdekt terwijl u de configuratie uit stap 2"}},
    {MsgOpt3Desc2,
     {u8"    this program can create a minimal configuration on harddisk",
      u8"    aufgetreten sind, kann dieses Programm eine Minimalkonfiguration auf",
      u8"    créée à l'étape n°2 ce programme peut créer pour vous une",
      u8"    gebruikt, kan dit programma een minimale configuratie op der vaste"}},
    {MsgOpt3Desc3,
     {u8"    (just like a bootdisk, but not on a floppy disk).",
      u8"    Festplatte erstellen (vergleichbar mit einer Bootdisk).",
      u8"    configuration minimale sur disque dur.",
      u8"    schijf creëren (gelijk een opstartdiskette)."}},
    {MsgOpt4Desc1,
     {u8" 4) If you are familiar with MS-DOS and the structure of the file",
      u8" 4) Wenn Sie mit MS-DOS und dem Aufbau der Datei CONFIG.SYS vertraut",
      u8" 4) Si vous avez l'habitude de MS-DOS et de la structure du fichier",
      u8" 4) Als u bekend bent met MS-DOS en de structuur van het bestand"}},
    {MsgOpt4Desc2,
     {u8"    CONFIG.SYS, you can change the file yourself.",
      u8"    sind, können Sie die Änderungen selbst durchführen.",
      u8"    CONFIG.SYS, vous pouvez modifier le fichier vous-mêmes.",
      u8"    CONFIG.SYS, kunt u zelf het bestand veranderen."}},
    {MsgOptionsNeedInstall,
     {u8" Options 1) and 3) require installation of Quorvane II to harddisk.",
      u8" Punkt 1) und 3) erfordern die Installation auf Festplatte.",
      u8" Les étapes n°1 et n°3 nécessitent l'installation sur disque dur.",
      u8" Opties 1) en 3) vereisen installatie van Quorvane II op de vaste schijf."}},
    // The configuration menu and its prompt.
    {MsgMenu1,
     {u8" 1) Create a bootdisk",
      u8" 1) Bootdisk erstellen",
      u8" 1) Créer une disquette de démarrage",
      u8" 1) Maak een opstartdiskette"}},
    {MsgMenu2,
     {u8" 2) Let the program change your CONFIG.SYS",
      u8" 2) Anpassung der CONFIG.SYS vornehmen lassen",
      u8" 2) Laisser le programme modifier le CONFIG.SYS",
      u8" 2) Laat het programma uw CONFIG.SYS-bestand veranderen"}},
    {MsgMenu3,
     {u8" 3) Create minimal startup files on harddisk",
      u8" 3) Minimalkonfiguration auf Festplatte erstellen",
      u8" 3) Créer une configuration minimale sur disque dur",
      u8" 3) Maak minimale opstartbestanden aan op de vaste schijf"}},
    {MsgMenu4,
     {u8" 4) Change CONFIG.SYS manually",
      u8" 4) CONFIG.SYS manuell vornehmen",
      u8" 4) Modifier le CONFIG.SYS manuellement",
      u8" 4) Verander CONFIG.SYS handmatig"}},
    {MsgMenu9,
     {u8" 9) Abort installation",
      u8" 9) Installation abbrechen",
      u8" 9) Interrompre l'installation",
      u8" 9) Breek de installatie af"}},
    {MsgEnterDigit,
     {u8" Enter digit: ",
      u8" Zahl eingeben: ",
      u8" Taper un chiffre : ",
      u8" Voer een getal in: "}},
    // The results of the configuration options.
    {MsgBootdiskFailed1,
     {u8" Unable to create bootdisk. Use a new floppy-disk",
      u8" Bootdisk konnte nicht erstellt werden. Nehmen Sie eine neue",
      u8" Prenez une nouvelle disquette si le programme de",
      u8" Kan geen opstartdiskette aanmaken. Gebruik een nieuwe diskette,"}},
    {MsgBootdiskFailed2,
     {u8" if the format program reported an error while working.",
      u8" Diskette, falls das Formatierprogramm einen Fehler gemeldet hat.",
      u8" formatage a signalé une erreur en cours de fonctionnement.",
      u8" als het programma een fout meldde tijdens het formatteren."}},
    {MsgChangesDone1,
     {u8" All changes have been made. Reset the machine now to start",
      u8" Anpassung abgeschlossen. Starten Sie Ihren Computer neu, um Quorvane II",
      u8" Toutes les modifications ont été apportées. Réinitialisez la machine",
      u8" Alle veranderingen zijn gemaakt. Start uw PC opnieuw op om Quorvane II"}},
    {MsgChangesDone2,
     {u8" Quorvane II (all changes can be undone using RESTORE.BAT",
      u8" zu laden (alle Änderungen können mit der Datei RESTORE.BAT im",
      u8" avant de redémarrer Quorvane II (toutes les modifications peuvent",
      u8" te starten (alle veranderingen kunnen ongedaan gemaakt worden "}},
    {MsgChangesDone3,
     {u8" stored in C:\\QUORVANE.CFG\\).",
      u8" Verzeichnis C:\\QUORVANE.CFG\\) rückgängig gemacht werden.",
      u8" être annulées à l'aide de C:\\QUORVANE.CFG\\RESTORE.BAT).",
      u8" door het gebruik van RESTORE.BAT, opgeslagen in C:\\QUORVANE.CFG\\)."}},
    {MsgStartupFilesFailed1,
     {u8" Unable to create backup files or new startup files.",
      u8" Sicherung oder Anpassung der Startdateien konnte nicht durchgeführt",
      u8" Impossible de créer les fichiers de sauvegarde",
      u8" Kan geen backup-bestanden of nieuwe opstartbestanden aanmaken."}},
    {MsgStartupFilesFailed2,
     {u8" Please choose another option from the previous menu.",
      u8" werden. Wählen Sie bitte einen anderen Punkt aus dem Menü.",
      u8" ni de nouveaux fichiers de démarrage.",
      u8" Kies a.u.b. een andere optie uit het vorige menu."}},
    {MsgManual1,
     {u8" Remove any 386 memory manager like EMM386, QEMM386, 386max etc.",
      u8" Entfernen Sie alle 386er Speichertreiber, wie z.B. EMM386, QEMM386,",
      u8" Retirez les gestionnaires de mémoire 386 tels que EMM386 de votre",
      u8" Verwijder de 386-geheugenmanagers zoals EMM386, QEMM386, 386max"}},
    {MsgManual2,
     {u8" from your CONFIG.SYS and load HIMEM.SYS or any other XMS driver",
      u8" 386max etc. aus der Datei CONFIG.SYS und laden Sie HIMEM.SYS oder",
      u8" CONFIG.SYS et chargez HIMEM.SYS ou tout autre gestionnaire XMS",
      u8" van uw CONFIG.SYS en laad in plaats daarvan HIMEM.SYS of een "}},
    {MsgManual3,
     {u8" instead. Quorvane II will NOT run in V86 mode.",
      u8" einen anderen XMS-Treiber. Quorvane II läuft nicht im V86 Modus.",
      u8" à la place. QUORVANE II NE FONCTIONNERA PAS en mode V86.",
      u8" ander XMS-stuurprogramma. Quorvane II draait NIET in V86-modus."}},
};
// clang-format on

// A catalogue text as the screen shows it. A character without a CP437 code
// would silently vanish from the text, so it stops the program instead: that
// is a mistake in the table above, never something a user can cause.
std::string ToScreenText(std::u8string_view utf8, Msg slot, int language) {
  std::string_view text(reinterpret_cast<const char*>(utf8.data()), utf8.size());
  bool ok = false;
  std::string bytes = cp437::DecodeUtf8(text, &ok);
  if (!ok || bytes.size() > PString<80>::kCapacity) {
    std::fprintf(stderr,
                 "qinstall: message %d of language %d has a character without a "
                 "CP437 code or more than 80 characters\n",
                 static_cast<int>(slot), language);
    std::abort();
  }
  return bytes;
}

}  // namespace

void InitMessages() {
  for (int lang = 1; lang <= kLanguages; ++lang) {
    LangName[lang] = kLanguageTable[lang - 1].name;
    LangCode[lang] = kLanguageTable[lang - 1].country;
    for (const Entry& e : kCatalogue)
      Messages[lang][e.slot] = ToScreenText(e.texts.text[lang - 1], e.slot, lang);
  }
}

void ChooseLanguage() {
  console::Console& console = console::TheConsole();
  console.ClrScr();

  // DOS fills a 34-byte country record as well; only the code matters here.
  uint8_t info[34] = {};
  if (std::optional<uint16_t> country = dos::Sys().Country(info)) {
    for (uint16_t lang = 1; lang <= kLanguages; ++lang) {
      if (*country == LangCode[lang]) {
        LangIndex = lang;
        return;
      }
    }
  }

  // Fixed lines, not catalogue texts: no language is known yet.
  console.WriteLn("1 - English");
  console.WriteLn("2 - Deutsch");
  console.WriteLn("3 - Francais");
  console.WriteLn("4 - Nederlands");
  console.WriteLn();
  console.Write(">");

  // Raw key bytes: the 0 of an extended key and its scan code are looked at
  // like any other byte, so only a byte '1'..'4' ends the wait.
  uint8_t key;
  do {
    key = console.ReadKey();
  } while (key < '1' || key > '4');
  LangIndex = static_cast<uint16_t>(key - '0');
}

}  // namespace installer
