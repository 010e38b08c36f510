#pragma once

#include "platform/registry/HiveFile_internal.h"
#include "platform/registry/Registry.h"

#include <functional>

namespace Parvix::platform::registry::detail {

// The hive's file as it is now into `root`: 0 with an empty root when there is no file,
// win32::AccessDenied when it cannot be read, win32::BadDb when it is malformed or too large.
long readHive(Hive hive, Key& root);

// Read-modify-write of the hive's file under an exclusive lock on a lock file beside it, so that
// no other writer's change made since our read is lost. `change` edits the hive as read and
// answers 0, with `changed` set when there is something to write, or an error, which is passed
// on with the file left alone. HKLM answers win32::AccessDenied without reading.
long updateHive(Hive hive, const std::function<long(Key& root, bool& changed)>& change);

// Test hook: called once the new text is written and synced to its temporary file, just before
// the rename puts it in place. Null for none.
void setBeforeRenameHook(void (*hook)());

} // namespace Parvix::platform::registry::detail
