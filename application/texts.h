// The program's own texts. The Arabic ones are Windows-1256 bytes.
#pragma once

namespace app::texts {

inline constexpr const char* kResistance = "Circuits\\Main\\Main\\Main";
inline constexpr const char* kTitle = "Vaxo Team Information";
inline constexpr const char* kWindowTitle = "phy - vaxo _less 3 (Ombrelle)";

// Asks whether the user wants to use Yarl's program.
inline constexpr const char* kQuestion =
    "\xe5\xe1 \xca\xd1\xed\xcf \xc7\xd3\xca\xce\xcf\xc7\xe3 \xc8\xd1\xe4\xc7\xe3\xcc \xc3/Yarl";
// Welcomes the user to the physics series and to Vaxo.
inline constexpr const char* kWelcome =
    "\xe3\xd1\xcd\xc8\xc7 \xc8\xdf \xdd\xed \xd3\xe1\xd3\xe1\xc9 \xc7\xe1\xdd\xed\xd2\xed\xc7\xc1 \xe6 Vaxo -- \xe3/ Dask";
// Contact the Vaxo work team.
inline constexpr const char* kButtonCaption = "\xc7\xe1\xc7\xca\xd5\xc7\xe1 \xc8\xdd\xd1\xed\xde \xda\xe3\xe1 Vaxo";
// The user cannot enter because the answer was No.
inline constexpr const char* kRefused =
    "\xe1\xc7 \xed\xe3\xe4\xdf \xc7\xe1\xcf\xce\xe6\xe1 \xe1\xe1\xc8\xd1\xe4\xc7\xe3\xcc \xe1\xc3\xe4\xdf \xc7\xce\xca\xd1\xca "
    "\xe1\xc7";
// Asks whether the user wants to contact the Vaxo work team.
inline constexpr const char* kContactQuestion =
    "\xe5\xe1 \xca\xd1\xdb\xc8 \xdd\xed \xc7\xe1\xc7\xca\xd5\xc7\xe1 \xc8\xdd\xd1\xed\xde \xda\xe3\xe1 Vaxo";
// Regrets that the user cannot contact the work team.
inline constexpr const char* kContactRefused =
    "\xe4\xc3\xd3\xdd \xe1\xc7 \xed\xe3\xdf\xe4\xdf \xc7\xe1\xc7\xca\xd5\xc7\xe1 \xc8\xdd\xd1\xed\xde \xc7\xe1\xda\xe3\xe1";

struct Step {
  const char* text;
  int from;
  int to;
};

// The step map of the resistance: first line 53, goal "Main".
inline constexpr int kFirstLine = 53;
inline constexpr const char* kGoal = "Main";
inline constexpr Step kSteps[] = {
    {"The First Step", 0, 0},
    {"Show Message '\xe5\xe1 \xca\xd1\xed\xcf \xc7\xd3\xca\xce\xcf\xc7\xe3 \xc8\xd1\xe4\xc7\xe3\xcc \xc3/Yarl' Title 'Vaxo Team Information' Type: Message Yes/No", 1, 1},
    {"IF ( myout = true )", 2, 2},
    {"Code Block", 0, 0},
    {"Define Window  ( win1 )", 3, 6},
    {"Window Events", 0, 0},
    {"Event: ON INIT", 7, 7},
    {"Window Properties", 8, 15},
    {"win1.Center ( )", 16, 16},
    {"Window Controls", 0, 0},
    {"Define New Button ( btn1 )", 17, 19},
    {"Button Events", 0, 0},
    {"Event: ON CLICK", 20, 20},
    {"Button Properties", 21, 23},
    {"Define New Image ( image1 )", 24, 25},
    {"Events", 0, 0},
    {"Properties", 26, 27},
    {"End Of Window", 28, 29},
    {"Activate window", 30, 31},
    {"END OF IF STATEMENT", 32, 32},
    {"IF ( myout = false )", 33, 33},
    {"Code Block", 0, 0},
    {"Show Message '\xe1\xc7 \xed\xe3\xe4\xdf \xc7\xe1\xcf\xce\xe6\xe1 \xe1\xe1\xc8\xd1\xe4\xc7\xe3\xcc \xe1\xc3\xe4\xdf \xc7\xce\xca\xd1\xca \xe1\xc7' Title 'Vaxo Team Information' Type: Message Exclamation", 34, 34},
    {"Return 0", 35, 35},
    {"END OF IF STATEMENT", 36, 36},
    {"Define Procedure team", 37, 37},
    {"Code Block", 0, 0},
    {"Show Message '\xe5\xe1 \xca\xd1\xdb\xc8 \xdd\xed \xc7\xe1\xc7\xca\xd5\xc7\xe1 \xc8\xdd\xd1\xed\xde \xda\xe3\xe1 Vaxo' Title 'Vaxo Team Information' Type: Message Yes/No", 38, 38},
    {"IF ( myout = true )", 39, 39},
    {"Code Block", 0, 0},
    {"Execute File 'team.pdf' , MAXIMIZE", 40, 40},
    {"END OF IF STATEMENT", 41, 41},
    {"IF ( myout = false )", 42, 42},
    {"Code Block", 0, 0},
    {"Show Message '\xe4\xc3\xd3\xdd \xe1\xc7 \xed\xe3\xdf\xe4\xdf \xc7\xe1\xc7\xca\xd5\xc7\xe1 \xc8\xdd\xd1\xed\xde \xc7\xe1\xda\xe3\xe1' Title 'Vaxo Team Information' Type: Message Stop", 43, 43},
    {"END OF IF STATEMENT", 44, 44},
    {"End of Procedure", 45, 45},
};

}  // namespace app::texts
