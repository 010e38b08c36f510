#pragma once

// The NPAPI face's three entry points, as C++ functions: the library's exports of C linkage
// (NP_GetEntryPoints, NP_Initialize, NP_Shutdown) call them. Every other function of the face
// reaches the browser through the table npGetEntryPoints fills.

#include "platform/npapi/NpapiFunctions.h"

namespace Parvix {

// Fills the browser's plug-in table (its size field stays the browser's) and keeps it until
// npShutdown. Nothing is written past the size the browser gives: kInvalidFunctionTable for a null
// table or one too short for the entries through print, and the later entries only where they
// fit.
[[nodiscard]] platform::npapi::NPError
npGetEntryPoints(platform::npapi::NPPluginFuncs* pluginFuncs);
// Keeps the browser's table, whose geturl the instances call, and initialises COM.
// kInvalidFunctionTable for a null table; kIncompatibleVersion for a browser of another major
// version (the table is kept, COM left alone). A browser of minor version 9 or later, of any
// major version, gets the no-op urlnotify and a null javaClass.
[[nodiscard]] platform::npapi::NPError npInitialize(platform::npapi::NPNetscapeFuncs* browserFuncs);
// Uninitialises COM and forgets both tables. 0.
[[nodiscard]] platform::npapi::NPError npShutdown();

} // namespace Parvix
