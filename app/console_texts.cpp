/*
 * Fixed console texts of the tool: a banner naming the tool and what it copies, and a usage text
 * with the argument order, the accepted type words and an example call.
 */
#include "app/console_texts.h"

#include <cstdio>

#include "run/console.h"

void printBanner() {
    consoleText("\n");
    consoleText("******************************************************\n");
    consoleText("** Import von Buchungsdateien in die Datenbank      **\n");
    consoleText("** Projekt     : VELLANTRA                          **\n");
    consoleText("** Tool        : Moltrabeck                         **\n");
    consoleText("** Beschreibung:  Kopieren der 'Bewegungsdaten.dta' **\n");
    consoleText("**                 in die Datenbank                 **\n");
    consoleText("**                                                  **\n");
    consoleText("******************************************************\n");
    consoleText("\n");
}

void printUsage() {
    consoleText("Befehlsformat: \n");
    consoleText("Moltrabeck.exe  <Quelle> <Typ> <Terminal> [Debugmode] ");
    consoleText("\n");
    consoleText("  Typ  : Art der Quelldatei\n");
    // The type words are written in lower case here; the run upper-cases its type argument before
    // comparing, so either case is taken.
    consoleText("        'dta' : Typ .dta \n");
    consoleText("        '40p' : Typ rixdo40p \n");
    consoleText("        '50p' :     rixdo50p \n");
    consoleText("        '62p' :     rixdo62p \n");
    consoleText("  Terminal  : Name des Quellterminals \n ");
    // The switch is matched in either case, since the run upper-cases the fourth argument before
    // comparing it with /D.
    consoleText("  Debugmode : /D : Ausgabe von Statusmeldungen im DOS-Fenster \n");
    consoleText("\n");
    consoleText("Beispiel:\n");
    consoleText("Moltrabeck  Bewegungsdaten.dta dta TRM7302 /D  \n");
}
