// The custom URI scheme of the program's trusted pages: "vesk-page://<folder id>/<path>". Each served
// folder (the whole page folder) is one origin, so untrusted pages and frames never share it.
#pragma once

#include "platform/browser/bridge_protocol.h"

#include <string>

typedef struct _WebKitWebContext WebKitWebContext;

// The URI of a page file under the folder, which becomes a served folder (canonical paths).
std::string PageSchemeUri(const std::string& folder, const std::string& fileName);
// On the GTK thread: serves the folders' files through the scheme.
void RegisterPageScheme(WebKitWebContext* context);
// The file that a scheme URI names, when it lies inside its served folder; "" otherwise.
std::string PageSchemeFile(const std::string& uri);
// Whether the URI is one of the scheme's (NULL is not).
bool IsPageSchemeUri(const char* uri);
