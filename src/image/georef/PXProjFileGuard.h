#pragma once

namespace Parvix {

// PROJ looks for a grid or an init file by its bare name in its data folders and then, finding
// none, in the current folder, where it opens whatever stands under that name: a file made to
// look like a grid, or a FIFO that never answers. Once per process, before PROJ's first use, every
// PROJ context is confined to PROJ's own data folders: the default context's file finder, which
// every context made after it inherits (GDAL's and libgeotiff's included), answers only files
// there, and a name found nowhere is answered with a path there that opens nothing, so that PROJ
// looks no further. A FIFO or other non-file there is not answered either. PROJ's settings file
// (proj.ini) is read from those folders as PROJ reads it unguarded, never from the current
// folder; network access is switched off whatever it says. Every entry to PROJ (the georeferencing
// layer's scopes, GDAL's drivers, the plug-in library's entry points) calls it; all calls after the
// first do nothing.
void guardProjFiles() noexcept;

// A further data folder (the plug-in's install folder's "proj"), looked in before PROJ's own.
// Only an absolute path is taken. Status::Ok; Status::Failure for a null or relative one;
// Status::NoMemory.
[[nodiscard]] int addProjDataFolder(const char* path);

} // namespace Parvix
