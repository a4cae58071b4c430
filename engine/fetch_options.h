#pragma once
// How the files of a release are fetched, beyond the one folder of Path:
// how many connections they may use at once (the vendor names it for
// servers that cap each connection, and the user may override it for one
// run), and the other places that hold the same files.

#include <string>
#include <string_view>
#include <vector>

#include "engine/ini_reader.h"

// The count a value of Connections stands for: 1 to 16. Anything else
// (absent, blank, out of range, not a number) is 1, one file after another
// over one connection, as without the key.
int ConnectionsFromText(std::string_view aText);

// aOverride (1 to 16) when given, else 0 or less: what aIni says.
int ReleaseConnections(const TIniReader& aIni, int aOverride);

// Mirror1, Mirror2, ... of [Downloads] as long as they follow each other
// (each a folder like Path), and only those that
// IsLocationAllowed lets an info file from aInfoAddress name: a web info
// file cannot send the wizard to local folders through a mirror either.
std::vector<std::string> ReleaseMirrors(const TIniReader& aIni, const std::string& aInfoAddress);
